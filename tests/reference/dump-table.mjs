// Prints one table of an Access file as CSV, read by the independent npm
// reader mdb-reader, in the dialect `cheatsdb export` and mdb-export use:
// a header of column names, text-like values quoted with inner quotes
// doubled, NULL as an empty unquoted field, dates as MM/DD/YY HH:MM:SS,
// extended dates the same with their 100 ns ticks as seven more digits
// when there are any, binary as upper-case hex, booleans as 1/0.
//
//   node dump-table.mjs FILE TABLE
//
// Run with TZ=UTC: mdb-reader turns dates into JavaScript Date objects.
import MDBReader from "mdb-reader";
import { readFileSync, writeSync } from "node:fs";

const [file, tableName] = process.argv.slice(2);
if (!file || !tableName) {
    process.stderr.write("usage: node dump-table.mjs FILE TABLE\n");
    process.exit(2);
}

const quote = (s) => '"' + s.replaceAll('"', '""') + '"';
const two = (n) => String(n).padStart(2, "0");

// mdb-reader hands currency and numeric values over as decimal strings;
// they are numbers, so they go bare.
const bareStrings = new Set(["currency", "numeric"]);

// mdb-reader hands an extended Date/Time over as "YYYY.MM.DD HH:MM:SS.nnnnnnnnn".
function extendedDate(text) {
    const m = /^(\d+)\.(\d\d)\.(\d\d) (\d\d:\d\d:\d\d)\.(\d{7})(\d\d)$/.exec(text);
    if (!m) return quote(text);
    const [, year, month, day, time, ticks] = m;
    const fraction = /^0+$/.test(ticks) ? "" : "." + ticks;
    return quote(`${month}/${day}/${year.slice(-2)} ${time}${fraction}`);
}

function cell(value, type) {
    if (value === null || value === undefined) return "";
    if (type === "datetimextended") return extendedDate(String(value));
    if (bareStrings.has(type)) return String(value);
    if (typeof value === "boolean") return value ? "1" : "0";
    if (typeof value === "number" || typeof value === "bigint") return String(value);
    if (value instanceof Date) {
        return quote(`${two(value.getUTCMonth() + 1)}/${two(value.getUTCDate())}/` +
            `${two(value.getUTCFullYear() % 100)} ${two(value.getUTCHours())}:` +
            `${two(value.getUTCMinutes())}:${two(value.getUTCSeconds())}`);
    }
    if (value instanceof Uint8Array) return quote(Buffer.from(value).toString("hex").toUpperCase());
    return quote(String(value));
}

try {
    const table = new MDBReader(readFileSync(file)).getTable(tableName);
    const columns = table.getColumns();
    const out = [columns.map((c) => c.name).join(",")];
    for (const row of table.getData())
        out.push(columns.map((c) => cell(row[c.name], c.type)).join(","));
    writeSync(1, out.join("\n") + "\n");
} catch (e) {
    process.stderr.write(`mdb-reader: ${e.message}\n`);
    process.exit(1);
}
