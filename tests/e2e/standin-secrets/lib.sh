# Puts standin-secrets/record in front of every stand-in tool of a host made by
# standin_host (../standin/lib.sh). Source it after that file.
#   standin_record_everything     after standin_host; records go to $STANDIN_DIR/records

STANDIN_SECRETS_HOME=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

standin_record_everything() {
  local link name
  mkdir -p "$STANDIN_DIR/records" "$STANDIN_DIR/named"
  cp "$STANDIN_SECRETS_HOME/record" "$STANDIN_DIR/record"
  for link in "$STANDIN_DIR"/bin/*; do
    name=${link##*/}
    mv "$link" "$STANDIN_DIR/named/$name"
    ln -s "$STANDIN_DIR/record" "$link"
  done
}
