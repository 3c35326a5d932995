# shellcheck shell=bash
# Stand-ins for the programs of scripts/online-e2e.sh, shared by its tests
# (sourced).

# services_stand_in FILE LINE: a td-loopback-services that runs the shell
# line LINE first (to record its call or pid), writes the settings the
# games read, says it is ready and answers "counts" until it is stopped.
services_stand_in() {
  {
    echo '#!/usr/bin/env bash'
    echo "$2"
    cat <<'EOF'
while (($#)); do [[ $1 == --env-file ]] && env_file=$2; shift; done
printf 'TD_LOOPBACK_CLIENT_ID=id\nTD_LOOPBACK_CLIENT_SECRET=secret\n' >"$env_file"
echo "ready $env_file"
while read -r line; do
  [[ $line == counts ]] && echo "counts forwarded=6 dropped=0 cut=0 forwardings=1"
done
EOF
  } >"$1"
  chmod +x "$1"
}
