# Sourced by tests/support/fuzz/run_fuzzer.sh: the store stand-in's files
# (store.json, the ticket secret, cloud files) with the round-trip rule as
# the oracle.
fuzz_target=steam_store_fuzzer
fuzz_project=SteamStoreFuzz
fuzz_max_len=4096

# Seeds: a store text holding a record of every kind (selector 0), and a whole
# folder (selector 1: store, ticket secret and cloud files between the
# separator lines) with counters near their end and a bad record.
fuzz_seeds() {
  local store='{"version":1,"user":{"id":"76561198000000001","personaName":"Tarvek"},"users":[{"id":"76561198000000002","name":"Friend","friend":true}],"cloud":{"enabledForAccount":true,"enabledForApp":true,"quota":"1000","nextFileId":"3","files":[{"name":"UserDefault.xml","timestamp":1234,"size":"10","fileId":"1"},{"name":"achievements","timestamp":99,"size":"4","fileId":"2"}]},"achievements":{"TARVEKDORAVEV_001":true,"TARVEKDORAVEV_002":false},"stats":{"wins":4,"ratio":{"float":0.25}},"nextBoardHandle":"2","nextOrder":"3","leaderboards":[{"name":"Tarvek1_Easy","handle":"1","entries":[{"user":"76561198000000001","score":50,"order":"1","details":[1,2]},{"user":"76561198000000002","score":90,"order":"2","details":[]}]}]}'
  seed_text store "0$store"
  local edge=${store//\"nextOrder\":\"3\"/\"nextOrder\":\"18446744073709551615\"}
  edge=${edge//\"nextFileId\":\"3\"/\"nextFileId\":\"18446744073709551614\"}
  edge=${edge//\"wins\":4/\"wins\":4,\"big\":{\"float\":1e38}}
  seed_text store_edges "0$edge"
  local sep=$'\n--8<--\n'
  seed_text folder "1$store${sep}00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff${sep}0123456789${sep}abcd"
  local bad=${store//\"score\":50/\"score\":\"fifty\"}
  seed_text folder_bad "1$edge${sep}not hex${sep}0123${sep}abcd"
  seed_text folder_salvage "1$bad${sep}${sep}0123456789${sep}abcd"
}
