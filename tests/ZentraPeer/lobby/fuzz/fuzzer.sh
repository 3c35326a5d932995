# Sourced by tests/support/fuzz/run_fuzzer.sh: the lobby-layer fuzzers;
# -DZP_FUZZ_TARGET=lobby_traffic_fuzzer or web_answer_fuzzer
# picks the one to run (the record formats are at the top of each fuzzer).
fuzz_target=${defines[ZP_FUZZ_TARGET]:-lobby_traffic_fuzzer}
# Built in the peer library's shared fuzz project (tests/ZentraPeer/fuzz).
fuzz_project=ZentraPeerFuzz
fuzz_project_dir=$(cd "$fuzz_dir/../../fuzz" && pwd)
fuzz_max_len=8192

fuzz_check() {
  require_generated vyx_pb zentra_connection zentra_desktop_service zentra_peer_to_peer \
    zentra_peer_to_server
}

# Record helpers: each appends to the seed file named first.
hex16() { printf '\\x%02x\\x%02x' $((($1 >> 8) & 255)) $(($1 & 255)); }
raw() { printf '%b' "$2" >> "$fuzz_seed_dir/$1"; }
# packet SEED SENDER BYTES: a packet record (sender 0 server, 1 owner, 2
# member 1003, 3 stranger, 4 member 1005).
packet() {
  local bytes
  bytes=$(printf '%b' "$3" | od -An -v -tx1 | tr -s ' \n' ' ')
  local count
  count=$(wc -w <<< "$bytes")
  raw "$1" "\\x$(printf %02x $(($2 << 3)))$(hex16 "$count")"
  printf '%b' "$3" >> "$fuzz_seed_dir/$1"
}
# answer SEED STATUS BODY: the oldest waiting web request is answered.
answer() {
  raw "$1" "\\x02$(hex16 "$2")$(hex16 ${#3})"
  printf '%s' "$3" >> "$fuzz_seed_dir/$1"
}

# Messages of lobby 77 (type 1 in the top byte of its fixed64 id).
lobby='\x09\x4d\x00\x00\x00\x00\x00\x00\x01'
lobby_props='\x88\x01\x12\x06\x0a\x01\x61\x12\x01\x62\x12\x0a\x0a\x05start\x12\x011\x18\x04'
member_props='\x88\x02\x1a\x06\x0a\x01\x61\x12\x01\x62\x1a\x10\x0a\x0aplayerName\x12\x02Bo'
custom_packet='\x88\x03\x0a\x04roll\x10\x01'
server_packet='\x88\x03\x0a\x02hi\x10\xc5\x01'
lobby_message='\x88\x04\x12\x05hello'
joined_1005="\\x87\\x06${lobby}\\x12\\x14\\x09\\xed\\x03\\x00\\x00\\x00\\x00\\x00\\x00\\x11\\xed\\x03\\x00\\x00\\x00\\x00\\x00\\x02\\x18\\x03"
left_1003="\\x87\\x07${lobby}\\x11\\xeb\\x03\\x00\\x00\\x00\\x00\\x00\\x00"
owner_self="\\x87\\x09${lobby}\\x11\\xea\\x03\\x00\\x00\\x00\\x00\\x00\\x00"
owner_left="\\x87\\x07${lobby}\\x11\\xe9\\x03\\x00\\x00\\x00\\x00\\x00\\x00"

traffic_seeds() {
  packet owner_data 1 "$lobby_props"
  packet member_data 2 "$member_props"
  raw member_data '\x03'
  packet packets 1 "$custom_packet"
  packet packets 1 "$server_packet"
  packet packets 2 "$custom_packet"
  raw packets '\x03'
  # With networking listeners: each packet is told, then dropped.
  raw listened '\x04\x07\x00\x00'
  packet listened 1 "$custom_packet"
  packet listened 1 "$server_packet"
  raw listened '\x03'
  packet messages 2 "$lobby_message"
  packet messages 1 "$lobby_message"
  raw messages '\x03'
  packet pings 2 '\x89\x01\x08\x05'
  packet pings 0 '\x89\x02\x08\x00'
  raw pings '\x02\x64\x03'
  # A member the server announces joins, connects, sends its data and a packet.
  packet newcomer 0 "$joined_1005"
  raw newcomer '\x21\x00'
  packet newcomer 4 "$member_props"
  packet newcomer 4 "$custom_packet"
  packet newcomer 4 "$lobby_message"
  raw newcomer '\x03'
  # A member leaves, the owner leaves and this peer is voted owner.
  packet leaving 0 "$left_1003"
  packet leaving 0 "$owner_left"
  packet leaving 0 "$owner_self"
  raw leaving '\x03'
  # The server connection is lost: the lobby is left.
  packet server_lost 1 "$custom_packet"
  raw server_lost '\x01\x02\x02\x14\x03'
  # Caller actions: a message, lobby data, member data, a packet, a leave.
  raw actions '\x04\x00\x02hi\x00\x04\x01\x01x\x02\x04\x02\x02Bo\x03\x04\x0a\x04roll\x00\x03\x04\x06\x00\x00\x03'
  # Member connections closed and lost, then traffic from them.
  raw closed '\x09\x01\x11\x02'
  packet closed 1 "$custom_packet"
  packet closed 2 "$member_props"
  raw closed '\x03'
}

token='{"access_token":"AT","refresh_token":"RT","expires_in":3600,"user_id":"123"}'
username='{"user_id":"123","username":"Persona"}'
user_data='{"score":{"value":"12"},"name":{"value":"Ann"}}'
lobby_record='{"id":"1","member_max_count":4,"owner_member":{"id":"7","user_id":"123","properties":{"playerName":"Ann"}},"members":[{"id":"7","user_id":"123","properties":{"playerName":"Ann"}},{"id":"8","user_id":"124","properties":{}}],"server_address":"127.0.0.1:9","matchmaking":{"name":"ROOM","start":"0"}}'
lobby_list="{\"items\":[${lobby_record},{\"id\":\"2\",\"member_max_count\":2,\"owner_member\":{\"id\":\"3\",\"user_id\":\"5\",\"properties\":{}},\"members\":[],\"server_address\":\"127.0.0.1:9\",\"matchmaking\":{}}]}"
stats='{"items":[{"stat_id":"9","stat_key":"kills","type":"int","value":12},{"stat_id":"10","stat_key":"ratio","type":"avgrate","value":0.5,"window":3.0}]}'
achievements='{"items":[{"achievement_id":"12","achievement_key":"first","name":"First","description":"Win once","image_url_locked":"l.png","image_url_unlocked":"u.png","visible":true,"date_unlocked":"2020-01-01T00:00:00+00:00"},{"achievement_id":"13","achievement_key":"k","name":"n","description":"d","image_url_locked":"l","image_url_unlocked":"u","visible":false,"date_unlocked":null}]}'

# signed_in SEED: a sign-in with credentials answered with the token, then
# the user name.
signed_in() {
  raw "$1" '\x00\x00\x03pwd'
  answer "$1" 200 "$token"
  answer "$1" 200 "$username"
}

web_seeds() {
  signed_in sign_in
  raw sign_in '\x05'
  # Signed in, the user data comes, is changed and sent.
  signed_in user_data
  raw user_data '\x00\x02\x00'
  answer user_data 200 "$user_data"
  raw user_data '\x00\x13\x02hi\x05'
  answer user_data 204 ''
  raw user_data '\x05'
  # The lobby list, then one lobby's data.
  signed_in lobbies
  raw lobbies '\x00\x05\x00'
  answer lobbies 200 "$lobby_list"
  raw lobbies '\x05\x00\x07\x00'
  answer lobbies 200 "$lobby_record"
  raw lobbies '\x05'
  # Steam sign-in: not registered, sign-up, token, user name.
  raw steam '\x00\x01\x06ticket'
  answer steam 404 '{"steam_registration_token":"REG"}'
  answer steam 201 '{}'
  answer steam 200 "$token"
  answer steam 200 "$username"
  raw steam '\x05'
  # Direct calls of every client, answered in turn.
  signed_in direct
  raw direct '\x01\x00\x00'
  answer direct 200 '{"items":[{"address":"127.0.0.1:6000"}]}'
  raw direct '\x01\x02\x01'
  answer direct 200 "$lobby_record"
  raw direct '\x01\x03\x01'
  answer direct 201 '{"id":"9","user_id":"123","properties":{}}'
  raw direct '\x01\x04\x04'
  answer direct 201 "$lobby_record"
  raw direct '\x01\x0b\x07'
  answer direct 200 "$stats"
  raw direct '\x01\x0f\x07'
  answer direct 200 "$stats"
  raw direct '\x01\x10\x07'
  answer direct 200 "$achievements"
  raw direct '\x01\x08\x07'
  answer direct 200 "$username"
  raw direct '\x05'
  # Refusals, transport failures and an expired token refreshed.
  raw failures '\x00\x00\x03pwd'
  answer failures 200 '{"access_token":"AT","refresh_token":"RT","expires_in":1,"user_id":"123"}'
  answer failures 200 "$username"
  raw failures '\x04\x0a\x00\x02\x00'
  answer failures 401 '{"error":"invalid_token"}'
  answer failures 200 "$token"
  raw failures '\x03\x01\x09\x00'
  answer failures 503 '{"error":"busy"}'
  raw failures '\x05'
}

fuzz_seeds() {
  rm -f "$1"/*
  if [ "$fuzz_target" = web_answer_fuzzer ]; then web_seeds; else traffic_seeds; fi
}
