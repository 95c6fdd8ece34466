#!/bin/sh
# HAProxy's health check of one node of the catalogue's Galera cluster, run
# by the proxy as an external check with the proxy's address and port and
# the node's address and port. It passes only when the node itself says it
# is in the primary component, ready for queries, and Synced or giving its
# state to a joining node (Donor/Desynced; mariabackup does not hold back
# the donor's writers). A node cut off from the others, one that is joining
# and one that does not answer within two seconds fail it.
# It logs in as haproxy_check, a login without password or rights.
node=${3:?node address} port=${4:?node port}
state=$(mariadb --no-defaults --connect-timeout=2 -h "$node" -P "$port" -u haproxy_check -N -B -e \
  "SELECT GROUP_CONCAT(VARIABLE_VALUE ORDER BY VARIABLE_NAME) FROM information_schema.GLOBAL_STATUS
   WHERE VARIABLE_NAME IN ('WSREP_CLUSTER_STATUS', 'WSREP_LOCAL_STATE_COMMENT', 'WSREP_READY')" 2>/dev/null)
case "$state" in
"Primary,Synced,ON" | "Primary,Donor/Desynced,ON") exit 0 ;;
*) exit 1 ;;
esac
