# Tests that run as several CTest entries side by side, each entry a process
# of its own ("<test>:<function>" or "<test>:<function>:<row>"): the longest
# tests, whose rows mostly wait on a server or a timer. ROWS gives each row
# of a data-driven function an entry (a function without rows is one entry),
# FUNCTIONS each test function. The binary lists its functions and rows when
# it links, so new ones need no entry here. A test listed here must be safe
# to run beside itself: its databases, servers, relays and settings named
# per process (tests/support does so).
set(SORV_TEST_SPLIT
  tst_stalledsave FUNCTIONS
  tst_vstoreattempt FUNCTIONS
  tst_projectlostcommit FUNCTIONS
  tst_giftsownerslost FUNCTIONS
  tst_loanslostserver FUNCTIONS
  tst_shopends FUNCTIONS
  tst_cataloguestores FUNCTIONS
  tst_manufacturerexchange FUNCTIONS
  tst_amazonsearch FUNCTIONS
)
