#!/bin/sh
# Prints the sample's "Doom" from the real program through a real CUPS
# server: starts cupsd if it is not running (and stops it again afterwards),
# adds a cups-pdf queue writing into OUTDIR as the default printer, starts the
# program under Xvfb, types "Doom" in the search box and presses Ctrl+P. Then
# exactly one PDF must arrive, and its page, read back by OCR, must carry the
# game's title, comment and rows as the sample CSV has them. Last, with the
# queue rejecting jobs, Ctrl+P must bring up a message naming the printer and
# what CUPS said, and no PDF.
#   print_through_cups.sh ZENTORRA CHEATS.MDB CHEATS.CSV CHECKER.mjs OUTDIR
# Exits 77 (skipped) where the machine cannot run a CUPS server for it.
set -eu

skip() {
    echo "skipped: $*" >&2
    exit 77
}
fail() {
    echo "FAILED: $*" >&2
    exit 1
}

if [ -z "${ZENTORRA_UNDER_XVFB:-}" ]; then
    command -v xvfb-run >/dev/null 2>&1 || skip "xvfb-run is not installed"
    ZENTORRA_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

program=$1
database=$2
csv=$3
checker=$4
out=$5
queue=ZentorraSheetTest
ppd=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd
# cups-pdf reads the settings of a queue whose device is cups-pdf:/NAME from
# cups-pdf-NAME.conf: this queue writes into the test's own directory.
conf=/etc/cups/cups-pdf-$queue.conf

for tool in cupsd lpadmin lpstat cupsreject cupsaccept pdftoppm tesseract xdotool xwd convert node; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
done
[ -f "$database" ] || skip "no sample database at $database"
[ -f "$ppd" ] || skip "no cups-pdf driver at $ppd"
[ "$(id -u)" -eq 0 ] || skip "starting cupsd and adding a print queue need root"

rm -rf "$out"
mkdir -p "$out/pdf" "$out/program" "$out/elsewhere"

running() { lpstat -r 2>/dev/null | grep -q 'scheduler is running'; }

started_cupsd=""
added_queue=""
old_default=""
program_pid=""
cleanup() {
    status=$?
    if [ -n "$program_pid" ]; then kill "$program_pid" 2>/dev/null || true; fi
    if [ -n "$added_queue" ]; then lpadmin -x "$queue" 2>/dev/null || true; fi
    if [ -n "$old_default" ]; then lpadmin -d "$old_default" 2>/dev/null || true; fi
    rm -f "$conf"
    if [ -n "$started_cupsd" ] && [ -f /run/cups/cupsd.pid ]; then
        cupsd_pid=$(cat /run/cups/cupsd.pid)
        kill "$cupsd_pid" 2>/dev/null || true
        tries=0
        while kill -0 "$cupsd_pid" 2>/dev/null && [ $tries -lt 50 ]; do
            tries=$((tries + 1))
            sleep 0.1
        done
    fi
    exit $status
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# A package's post-install script may or may not have started the server.
if ! running; then
    cupsd >"$out/cupsd.log" 2>&1 || skip "cupsd could not start: $(tail -n 3 "$out/cupsd.log")"
    started_cupsd=yes
    tries=0
    while ! running; do
        tries=$((tries + 1))
        if [ $tries -gt 100 ]; then
            skip "cupsd was started but its scheduler does not answer: $(tail -n 3 /var/log/cups/error_log 2>/dev/null)"
        fi
        sleep 0.1
    done
fi

old_default=$(lpstat -d 2>/dev/null | sed -n 's/^system default destination: //p')
printf 'Out %s\n' "$out/pdf" >"$conf"
lpadmin -p "$queue" -v "cups-pdf:/$queue" -E -P "$ppd" 2>>"$out/lpadmin.log" ||
    fail "lpadmin could not add the queue: $(cat "$out/lpadmin.log")"
added_queue=yes
lpadmin -d "$queue" || fail "lpadmin could not make $queue the default"
[ "$(lpstat -d | sed -n 's/^system default destination: //p')" = "$queue" ] ||
    fail "lpstat does not name $queue as the default: $(lpstat -d)"

pdfs() { find "$out/pdf" -name '*.pdf' -type f | wc -l; }
windows() { xdotool search --onlyvisible --name '^Game Cheats$' 2>/dev/null | wc -l; }

cp "$program" "$out/program/zentorra"
cp "$database" "$out/program/cheats.mdb"
cd "$out/elsewhere"
"$out/program/zentorra" >"$out/program.log" 2>&1 &
program_pid=$!
main=$(timeout 30 xdotool search --sync --onlyvisible --name '^Game Cheats$' | head -n 1) || true
[ -n "$main" ] || fail "the main window did not appear"
sleep 1
xdotool windowfocus --sync "$main"
xdotool type --delay 50 Doom
sleep 1
pressed=$(date +%s.%N)
xdotool key ctrl+p

tries=0
while [ "$(pdfs)" -eq 0 ]; do
    tries=$((tries + 1))
    if [ $tries -gt 120 ]; then
        xwd -root -silent | convert xwd:- "$out/screen.png"
        fail "no PDF arrived in $out/pdf within a minute (screen: $out/screen.png)"
    fi
    sleep 0.5
done
awk -v a="$pressed" -v b="$(date +%s.%N)" 'BEGIN { printf "the PDF arrived %.1f s after Ctrl+P\n", b - a }'
# A second document would follow the first within moments.
sleep 3
[ "$(pdfs)" -eq 1 ] || fail "expected one PDF, found $(pdfs): $(ls "$out/pdf")"
[ "$(windows)" -eq 1 ] || fail "a message box came up beside the main window"
pdf=$(find "$out/pdf" -name '*.pdf' -type f)
echo "printed: $pdf"

# cups-pdf re-renders the job with fonts that carry no text, so the page is
# read by OCR: the body at 200 dpi, the 4-point footer, cut out at 600 dpi.
pdftoppm -r 200 -png -singlefile "$pdf" "$out/page" 2>/dev/null
tesseract "$out/page.png" "$out/body" --psm 6 >/dev/null 2>&1
pdftoppm -r 600 -png -singlefile "$pdf" "$out/page600" 2>/dev/null
bottom=$(convert "$out/page600.png" -trim -format '%[fx:page.y+h]' info:)
convert "$out/page600.png" -crop "x130+0+$((bottom - 110))" +repage "$out/footer.png"
tesseract "$out/footer.png" "$out/footer" --psm 7 >/dev/null 2>&1
node "$checker" "$csv" Doom "$out/body.txt" "$out/footer.txt" || fail "the printed page does not read as the sheet"

# A queue that refuses the job: the program must say so.
cupsreject -r "closed for the test" "$queue"
xdotool key ctrl+p
tries=0
while [ "$(windows)" -lt 2 ]; do
    tries=$((tries + 1))
    [ $tries -le 60 ] || fail "no message came up when the printer refused the job"
    sleep 0.5
done
sleep 1
box=$(xdotool search --onlyvisible --name '^Game Cheats$' | grep -v "^$main\$" | head -n 1)
xwd -id "$box" -silent | convert xwd:- -resize 300% "$out/refused.png"
tesseract "$out/refused.png" "$out/refused" --psm 6 >/dev/null 2>&1
tr '\n' ' ' <"$out/refused.txt"
echo
grep -qi "could not be printed" "$out/refused.txt" || fail "the message does not say the sheet was not printed"
grep -q "$queue" "$out/refused.txt" || fail "the message does not name the printer"
grep -qi "not accepting" "$out/refused.txt" || fail "the message does not give what CUPS said"
sleep 2
[ "$(pdfs)" -eq 1 ] || fail "a refused job still gave a PDF"
cupsaccept "$queue"
echo "passed"
