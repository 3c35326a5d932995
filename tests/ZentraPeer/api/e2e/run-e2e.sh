#!/usr/bin/env bash
# Runs the loopback services and the two e2e_peer processes (host and guest)
# against them, every process bounded in time; prints each process's output
# and exits 0 when both exited 0 and the services saw the guest's desktop
# service request and both accounts' user-data uploads.
#   run-e2e.sh SERVICES PEER LIB_DIR WORK_DIR SECONDS [PEER_OPTION...]
# The options (e.g. --lobby) go to both e2e_peer processes.
set -u
services=$1 peer=$2 lib_dir=$3 work=$4 seconds=$5
shift 5
peer_options=("$@")
mkdir -p "$work"
env_file=$work/services.env
rm -f "$env_file"

services_pid=
cleanup() {
  if [[ -n $services_pid ]]; then
    kill -TERM "$services_pid" 2>/dev/null
    wait "$services_pid" 2>/dev/null
  fi
}
trap cleanup EXIT

"$services" --env-file "$env_file" --seconds $((seconds + 10)) >"$work/services.log" 2>&1 &
services_pid=$!
# The services write the file once every one of them listens.
for _ in $(seq 200); do
  [[ -s $env_file ]] && break
  kill -0 "$services_pid" 2>/dev/null || break
  sleep 0.05
done
if [[ ! -s $env_file ]]; then
  echo "run-e2e: the loopback services did not start" >&2
  cat "$work/services.log" >&2
  exit 1
fi

TD_HOST_ID=$(sed -n 's/^TD_LOOPBACK_HOST_USER_ID=//p' "$env_file")
TD_GUEST_ID=$(sed -n 's/^TD_LOOPBACK_GUEST_USER_ID=//p' "$env_file")

run_peer() {
  local role=$1
  mkdir -p "$work/$role"
  (
    set -a
    . "$env_file"
    set +a
    export HOME=$work/$role XDG_DATA_HOME=$work/$role/data
    export LD_LIBRARY_PATH=$lib_dir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
    cd "$work/$role" && exec timeout -k 5 "$seconds" "$peer" "$role" "${peer_options[@]}"
  ) >"$work/$role.out" 2>"$work/$role.err" &
}

run_peer host
host_pid=$!
run_peer guest
guest_pid=$!
wait "$host_pid"
host_status=$?
wait "$guest_pid"
guest_status=$?

for role in host guest; do
  echo "---- $role (stdout)"
  cat "$work/$role.out"
  echo "---- $role (stderr, last lines)"
  tail -n 40 "$work/$role.err"
done
echo "host exit $host_status, guest exit $guest_status"
cleanup
services_pid=
echo "---- services"
cat "$work/services.log"
status=0
[[ $host_status -eq 0 && $guest_status -eq 0 ]] || status=1
check() {
  if ! grep -Eq "$1" "$work/services.log"; then
    echo "run-e2e: the services never saw: $2" >&2
    status=1
  fi
}
check '^served desktop_requests=[1-9]' "the guest's desktop-service request"
check "^served POST users/$TD_HOST_ID/clients/[^/]+/properties$" "the host's user-data upload"
check "^served POST users/$TD_GUEST_ID/clients/[^/]+/properties$" "the guest's user-data upload"
exit $status
