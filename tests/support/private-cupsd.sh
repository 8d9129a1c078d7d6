# Sourced by the tests that run a private CUPS scheduler: its own configuration
# tree under a temporary folder, listening on a loopback port and a local
# socket only, running CUPS's installed programs through links.

# private_cupsd_tree DIR [EXTRA_FOLDER...]: the tree's folders (and the extra
# ones under DIR) and links to CUPS's daemons, drivers and filters. Filters and
# backends run as lp, so the tree is readable by everyone.
private_cupsd_tree() {
  local w=$1; shift
  chmod 0755 "$w"
  mkdir -p "$w"/{etc/ppd,etc/ssl,bin/filter,bin/backend,spool/tmp,cache,state,log,run}
  local extra
  for extra in "$@"; do mkdir -p "$w/$extra"; done
  local d f
  for d in daemon driver notifier monitor cgi-bin; do
    [ -e "/usr/lib/cups/$d" ] && ln -s "/usr/lib/cups/$d" "$w/bin/$d"
  done
  for f in /usr/lib/cups/filter/*; do ln -s "$f" "$w/bin/filter/"; done
}

# private_cupsd_config DIR PORT SOCKET: cupsd.conf and cups-files.conf for the
# tree. Everything is allowed from the loopback; a failing backend ends its job
# at once instead of holding it for a retry; finished jobs stay listed with
# their attributes, so tests can read how each one ended.
private_cupsd_config() {
  local w=$1 port=$2 sock=$3
  cat > "$w/etc/cupsd.conf" <<CONF
LogLevel debug
MaxLogSize 0
Listen 127.0.0.1:$port
Listen $sock
Browsing No
BrowseLocalProtocols none
WebInterface No
DefaultAuthType None
ErrorPolicy abort-job
PreserveJobHistory Yes
PreserveJobFiles No
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  JobPrivateAccess all
  JobPrivateValues none
  SubscriptionPrivateAccess all
  SubscriptionPrivateValues none
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
  cat > "$w/etc/cups-files.conf" <<CONF
ServerRoot $w/etc
ServerBin $w/bin
DataDir /usr/share/cups
DocumentRoot /usr/share/cups/doc-root
CacheDir $w/cache
StateDir $w/state
RequestRoot $w/spool
TempDir $w/spool/tmp
AccessLog $w/log/access_log
ErrorLog $w/log/error_log
PageLog $w/log/page_log
Printcap $w/state/printcap
FileDevice No
User lp
Group lp
SystemGroup root
LogFileGroup root
CONF
}
