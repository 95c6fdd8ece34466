# Seconds the slower tests take, relative to each other (one plain run, eight
# at a time). CTest starts the costliest tests first, so that a long test does
# not begin last while the other jobs sit idle; a fresh tree has no record of
# its own yet, and after a run CTest's record takes over. A test missing here
# counts as quick.
set(SORV_TEST_COSTS
  tst_cataloguestores 160
  tst_manufacturerexchange 88
  tst_loanslostserver 65
  tst_amazonsearch 52
  tst_resultsummary 29
  tst_vlostserver 23
  tst_searchwidget 22
  tst_loans 20
  tst_crashsafety 20
  tst_editorfields 18
  tst_sorvanitepart 15
  tst_giftsowners 14
  tst_amazonoffers 14
  tst_shoppurchase 12
  tst_editmedium 12
  tst_vquerythread 11
  tst_endtoend 11
  tst_checkmanufacturers 11
  tst_medium 10
  tst_addmedium 10
  tst_searchcascade 9
  tst_dbinitupgrade 9
  tst_relatedmedia 8
  tst_editorlists 8
  tst_discmedia 8
  tst_summary 7
  tst_shopendtoend 7
  tst_minmodel 7
  tst_statisticssummary 6
  tst_project 6
  tst_persons 6
  tst_mediumlinkbatch 6
  tst_discsearch 6
  tst_settingsgeneral 5
  tst_projects 5
  tst_mediumstoretransaction 5
  tst_launcher 5
  tst_catalogueeditors 5
)
