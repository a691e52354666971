# Turns oscdump's lines for TUIO cursor messages into a readable trace of touches, for the demo.
# Input: `oscdump -L 3333` lines such as
#   TIMETAG /tuio/2Dcur sifffff "set" 1 0.150123 0.250456 0.010000 0.004211 0.011760
#   TIMETAG /tuio/2Dcur si "alive" 1 2
#   TIMETAG /tuio/2Dcur si "fseq" 1234
# Output: oscdump's own "set" message when a touch goes down and whenever it has moved by STEP since its
# last shown one, and a line when its identifier leaves the alive list. At the end, a summary.
BEGIN { if (STEP == "") STEP = 0.04; bundles = 0; touches = 0; messages = 0 }

function show(tag, id, text) { printf "  %-5s touch %-3s %s\n", tag, id, text; fflush() }

$2 == "/tuio/2Dcur" && $4 == "\"set\"" {
    messages++
    id = $5; x = $6 + 0; y = $7 + 0
    line = $0; sub(/^[^ ]+ /, "", line)   # oscdump's line without the time tag
    if (!(id in shownX)) {
        touches++; updates[id] = 0
        show("down", id, line)
        shownX[id] = x; shownY[id] = y
    } else if ((x - shownX[id]) ^ 2 + (y - shownY[id]) ^ 2 >= STEP ^ 2) {
        show("move", id, line)
        shownX[id] = x; shownY[id] = y
    }
    updates[id]++
    inBundle[id] = 1
    next
}

$2 == "/tuio/2Dcur" && $4 == "\"fseq\"" {
    bundles++
    for (id in shownX) {
        if (!(id in inBundle)) {
            show("up", id, "(gone from \"alive\" after " updates[id] " messages)")
            delete shownX[id]; delete shownY[id]
        }
    }
    for (id in inBundle) delete inBundle[id]
    next
}

END {
    printf "  oscdump received %d TUIO bundles; %d touches came and went in %d \"set\" messages\n", bundles, touches, messages
}
