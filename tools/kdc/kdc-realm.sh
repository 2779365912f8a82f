#!/usr/bin/env bash
# Temporary Kerberos realm for tests, benchmarks and the demo.
#
#   kdc-realm.sh start DIR [--realm R] [--host H] [--users "u1 u2 ..."]
#       Creates a realm under DIR (krb5.conf, kdc.conf, database, stash, keytabs), starts
#       krb5kdc on 127.0.0.1 on a free port and waits until it issues tickets. Writes
#       DIR/realm.env with the variables a client or server of the realm needs.
#   kdc-realm.sh stop DIR      Stops the KDC started in DIR by its pid.
#   kdc-realm.sh status DIR    Exit status 0 when the KDC of DIR runs.
#
# The realm belongs to the process that started it: the nearest ancestor of the script that is
# not a shell (a program that runs the script through system() has a shell in between; CTest
# runs it directly). A watcher in a session of its own stops the KDC once that process has
# ended, so that a test program that crashes or is killed leaves no KDC behind.
#
# Nothing outside DIR is read or written: KRB5_CONFIG and KRB5_KDC_PROFILE point into it.
# The service principal is ldap/<host> (with the directory server's other service names
# ldap/<NETBIOS host>, GC/<host>/<domain>, cifs/<host> and its account name) in DIR/ldap.keytab;
# each user has the password "<user>-Secret.1", a keytab DIR/users/<user>.keytab and a ticket
# cache DIR/users/<user>.ccache filled at start. The passwords are test fixtures of a realm that
# lives only as long as the test run.
set -euo pipefail

die() { echo "kdc-realm: $*" >&2; exit 1; }

# Defaults match the embedded sample directory: its DNS host name, domain, account name and
# users (john.doe is jdoe's altSecurityIdentities name; stranger has no directory object).
realm="KOVO.TEST"
host="dc1.kovo.test"
domain="kovo.test"
account='DC1$'
users="jdoe mmajor jnunez john.doe stranger"

cmd="${1:-}"; dir="${2:-}"
[ -n "$cmd" ] && [ -n "$dir" ] || die "usage: $0 start|stop|status DIR [--realm R] [--host H] [--users LIST]"
shift 2
while [ "$cmd" != watch ] && [ $# -gt 0 ]; do
  case "$1" in
    --realm) realm="$2"; shift 2 ;;
    --host) host="$2"; shift 2 ;;
    --users) users="$2"; shift 2 ;;
    *) die "unknown option $1" ;;
  esac
done

for t in krb5kdc kdb5_util kadmin.local kinit; do
  command -v "$t" >/dev/null 2>&1 || [ -x "/usr/sbin/$t" ] || die "$t not found (run tools/install-deps)"
done
PATH="$PATH:/usr/sbin:/sbin"

# Tells whether the KDC recorded in DIR is alive.
kdc_alive() {
  [ -f "$dir/kdc.pid" ] || return 1
  local pid; pid="$(cat "$dir/kdc.pid" 2>/dev/null || true)"
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null
}

# Stops the KDC of DIR by its recorded pid and waits until it is gone.
stop_kdc() {
  if kdc_alive; then
    local pid; pid="$(cat "$dir/kdc.pid")"
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && kill -9 "$pid" 2>/dev/null || true
  fi
  rm -f "$dir/kdc.pid"
}

# Prints the start time of a process (in clock ticks since boot), or nothing when it is gone.
start_time() {
  local stat; stat="$(cat "/proc/$1/stat" 2>/dev/null)" || return 0
  stat="${stat##*) }"
  set -- $stat
  echo "${20}"
}

# Prints the parent of a process, or nothing when it is gone.
parent_of() {
  local stat; stat="$(cat "/proc/$1/stat" 2>/dev/null)" || return 0
  stat="${stat##*) }"
  set -- $stat
  echo "$2"
}

# Prints the process that owns a realm started now: the nearest ancestor that is not a shell.
realm_owner() {
  local pid=$PPID comm
  while [ -n "$pid" ] && [ "$pid" -gt 1 ]; do
    comm="$(cat "/proc/$pid/comm" 2>/dev/null)" || break
    case "$comm" in
      sh|bash|dash) pid="$(parent_of "$pid")" ;;
      *) break ;;
    esac
  done
  echo "${pid:-1}"
}

# Starts the watcher of the KDC just started: in a session of its own, with no terminal and
# none of the caller's descriptors, so that neither a signal to the caller's group nor a
# caller waiting for its output keeps it from its work.
watch_kdc() {
  local owner; owner="$(realm_owner)"
  local kdc; kdc="$(cat "$dir/kdc.pid")"
  setsid "$0" watch "$dir" "$owner" "$(start_time "$owner")" "$kdc" \
    </dev/null >/dev/null 2>&1 &
}

# The watcher: polls until the KDC has ended or its owner has (the owner's pid with another
# start time is another process); in the second case stops the KDC if it is still the same
# krb5kdc.
watch() {
  local owner="$1" started="$2" kdc="$3"
  trap '' HUP INT TERM
  while kill -0 "$kdc" 2>/dev/null; do
    if [ "$(start_time "$owner")" != "$started" ]; then
      [ "$(cat "/proc/$kdc/comm" 2>/dev/null)" = krb5kdc ] || exit 0
      kill "$kdc" 2>/dev/null || true
      for _ in $(seq 1 50); do kill -0 "$kdc" 2>/dev/null || exit 0; sleep 0.1; done
      kill -9 "$kdc" 2>/dev/null || true
      exit 0
    fi
    sleep 0.5
  done
}

# Tells whether a TCP or UDP port on 127.0.0.1 is taken.
port_taken() {
  [ -n "$(ss -Hltun "sport = :$1" 2>/dev/null)" ]
}

# Writes krb5.conf and kdc.conf for a KDC on the given port.
write_config() {
  local port="$1"
  cat >"$dir/krb5.conf" <<CONF
[libdefaults]
  default_realm = $realm
  dns_lookup_kdc = false
  dns_lookup_realm = false
  rdns = false
  dns_canonicalize_hostname = false
  udp_preference_limit = 1
  kdc_timesync = 0
  forwardable = true
  default_ccache_name = FILE:$dir/default.ccache
  default_keytab_name = FILE:$dir/ldap.keytab

[realms]
  $realm = {
    kdc = 127.0.0.1:$port
  }

[domain_realm]
  $host = $realm
  .$domain = $realm
  $domain = $realm
CONF
  cat >"$dir/kdc.conf" <<CONF
[kdcdefaults]
  kdc_listen = 127.0.0.1:$port
  kdc_tcp_listen = 127.0.0.1:$port

[realms]
  $realm = {
    database_name = $dir/db/principal
    key_stash_file = $dir/stash
    acl_file = $dir/kadm5.acl
    max_life = 24h
    max_renewable_life = 7d
    supported_enctypes = aes256-cts-hmac-sha1-96:normal aes128-cts-hmac-sha1-96:normal
  }

[logging]
  kdc = FILE:$dir/kdc.log
  default = FILE:$dir/kdc.log
CONF
}

# Creates the database, the service principals and the users with their keytabs.
create_realm() {
  rm -rf "$dir/db" "$dir/users" "$dir/stash" "$dir/ldap.keytab"
  mkdir -p "$dir/db" "$dir/users" "$dir/rcache"
  : >"$dir/kadm5.acl"
  kdb5_util -r "$realm" -P "kdc-master-$$-$RANDOM" create -s >"$dir/setup.log" 2>&1 ||
    { cat "$dir/setup.log" >&2; die "kdb5_util create failed"; }
  local q=(kadmin.local -r "$realm" -q)
  local short="${host%%.*}"
  local svc=("ldap/$host" "ldap/${short^^}" "GC/$host/$domain" "cifs/$host" "$account")
  for p in "${svc[@]}"; do
    "${q[@]}" "addprinc -randkey $p@$realm" >>"$dir/setup.log" 2>&1 || die "addprinc $p failed"
    "${q[@]}" "ktadd -k $dir/ldap.keytab $p@$realm" >>"$dir/setup.log" 2>&1 || die "ktadd $p failed"
  done
  for u in $users; do
    "${q[@]}" "addprinc -pw $u-Secret.1 $u@$realm" >>"$dir/setup.log" 2>&1 || die "addprinc $u failed"
    "${q[@]}" "ktadd -norandkey -k $dir/users/$u.keytab $u@$realm" >>"$dir/setup.log" 2>&1 ||
      die "ktadd $u failed"
  done
}

# Starts krb5kdc on a free port; retries on another port when the chosen one is lost.
start_kdc() {
  local tries=0 port pid
  while [ $tries -lt 20 ]; do
    tries=$((tries + 1))
    port=$((20000 + (RANDOM * 32768 + RANDOM) % 40000))
    port_taken "$port" && continue
    write_config "$port"
    rm -f "$dir/kdc.pid"
    : >"$dir/kdc.log"
    setsid krb5kdc -r "$realm" -P "$dir/kdc.pid" </dev/null >>"$dir/kdc.out" 2>&1 || continue
    for _ in $(seq 1 50); do [ -s "$dir/kdc.pid" ] && break; sleep 0.1; done
    # The KDC is ready once a user can get a ticket.
    local first="${users%% *}"
    for _ in $(seq 1 50); do
      kdc_alive || break
      if kinit -k -t "$dir/users/$first.keytab" -c "FILE:$dir/users/$first.ccache" "$first@$realm" \
           >/dev/null 2>&1; then
        echo "$port" >"$dir/port"
        return 0
      fi
      sleep 0.1
    done
    stop_kdc
  done
  cat "$dir/kdc.log" >&2 2>/dev/null || true
  die "krb5kdc did not start"
}

case "$cmd" in
  start)
    mkdir -p "$dir"
    dir="$(cd "$dir" && pwd)"
    export KRB5_CONFIG="$dir/krb5.conf" KRB5_KDC_PROFILE="$dir/kdc.conf"
    stop_kdc
    write_config 88
    create_realm
    start_kdc
    watch_kdc
    for u in $users; do
      kinit -k -t "$dir/users/$u.keytab" -c "FILE:$dir/users/$u.ccache" "$u@$realm" ||
        die "kinit $u failed"
    done
    cat >"$dir/realm.env" <<ENV
export KRB5_CONFIG='$dir/krb5.conf'
export KRB5_KDC_PROFILE='$dir/kdc.conf'
export KRB5_KTNAME='FILE:$dir/ldap.keytab'
export KRB5RCACHEDIR='$dir/rcache'
export KOVO_KDC_DIR='$dir'
export KOVO_KDC_REALM='$realm'
export KOVO_KDC_HOST='$host'
export KOVO_KDC_PORT='$(cat "$dir/port")'
export KOVO_KDC_USERS='$users'
ENV
    echo "kdc-realm: realm $realm on 127.0.0.1:$(cat "$dir/port") (pid $(cat "$dir/kdc.pid")), service ldap/$host, users $users"
    ;;
  stop)
    [ -d "$dir" ] || exit 0
    dir="$(cd "$dir" && pwd)"
    stop_kdc
    ;;
  status)
    kdc_alive
    ;;
  watch)
    watch "$@"
    ;;
  *)
    die "unknown command $cmd"
    ;;
esac
