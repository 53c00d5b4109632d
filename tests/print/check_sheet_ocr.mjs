// Compares the OCR of a printed cheat sheet with the game's record in the
// sample CSV: the title, the comment and the eight rows (codes 1 to 5, then
// 8, 7, 6, each with its description) in this order, and the footer. OCR
// misreads a letter now and then, so each line is matched by similarity, not
// equality.
//   node check_sheet_ocr.mjs CHEATS.CSV GAME BODY.txt FOOTER.txt
import { readFileSync } from 'node:fs';

const [csvPath, game, bodyPath, footerPath] = process.argv.slice(2);
const threshold = 0.85;

function parseCsv(text) {
    const rows = [];
    let row = [], field = '', quoted = false;
    for (let i = 0; i < text.length; ++i) {
        const c = text[i];
        if (quoted) {
            if (c === '"' && text[i + 1] === '"') { field += '"'; ++i; }
            else if (c === '"') quoted = false;
            else field += c;
        } else if (c === '"') quoted = true;
        else if (c === ',') { row.push(field); field = ''; }
        else if (c === '\n' || c === '\r') {
            if (c === '\r' && text[i + 1] === '\n') ++i;
            row.push(field); rows.push(row); row = []; field = '';
        } else field += c;
    }
    if (field !== '' || row.length) { row.push(field); rows.push(row); }
    return rows;
}

// Letters OCR confuses are made one before comparing.
function normal(s) {
    return s.toLowerCase().replace(/\s+/g, ' ').trim()
        .replace(/[1il|!]/g, 'i').replace(/[0o]/g, 'o').replace(/[8s5$]/g, 's');
}

function distance(a, b) {
    let prev = Array.from({ length: b.length + 1 }, (_, j) => j);
    for (let i = 1; i <= a.length; ++i) {
        const cur = [i];
        for (let j = 1; j <= b.length; ++j)
            cur[j] = Math.min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] === b[j - 1] ? 0 : 1));
        prev = cur;
    }
    return prev[b.length];
}

function similarity(a, b) {
    const x = normal(a), y = normal(b);
    return 1 - distance(x, y) / Math.max(x.length, y.length, 1);
}

const rows = parseCsv(readFileSync(csvPath, 'utf8'));
const header = rows[0];
const record = rows.find((r) => r[0] === game);
if (!record) {
    console.error(`no game "${game}" in ${csvPath}`);
    process.exit(2);
}
const field = (name) => record[header.indexOf(name)] ?? '';
const expected = [`Cheat codes For ${field('Name Of Game')}.`, `Comments ${field('Comments')}`];
for (const n of [1, 2, 3, 4, 5, 8, 7, 6])
    expected.push(`${field(`Cheat ${n}`)} ${field(`Disc${n}`)}`);

const ocr = readFileSync(bodyPath, 'utf8').split('\n').map((l) => l.trim()).filter((l) => l);
let failed = false;
let from = 0;
for (const line of expected) {
    let best = -1, bestScore = 0;
    for (let i = from; i < ocr.length; ++i) {
        const score = similarity(line, ocr[i]);
        if (score > bestScore) { best = i; bestScore = score; }
    }
    const ok = bestScore >= threshold;
    failed ||= !ok;
    console.log(`${ok ? 'ok  ' : 'MISS'} ${bestScore.toFixed(2)}  "${line}"  ~  "${best >= 0 ? ocr[best] : ''}"`);
    if (ok) from = best + 1;
}

// The footer: its fixed words, wherever they stand in the line.
const footer = readFileSync(footerPath, 'utf8').replace(/\s+/g, ' ');
for (const words of ['Printed By Zentorra On', 'CHEATER!!!']) {
    let bestScore = 0, bestAt = '';
    for (let i = 0; i + words.length <= footer.length; ++i) {
        const score = similarity(words, footer.substr(i, words.length));
        if (score > bestScore) { bestScore = score; bestAt = footer.substr(i, words.length); }
    }
    const ok = bestScore >= threshold;
    failed ||= !ok;
    console.log(`${ok ? 'ok  ' : 'MISS'} ${bestScore.toFixed(2)}  footer "${words}"  ~  "${bestAt}"`);
}
process.exit(failed ? 1 : 0);
