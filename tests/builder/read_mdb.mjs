// Prints one table of an Access file through mdb-reader, the independent
// reader the builder's tests compare against: a JSON array whose first
// element is the column names and the rest the rows (null for NULL).
// usage: node read_mdb.mjs FILE TABLE
import { readFileSync } from "node:fs";

const { default: MDBReader } = await import(
    new URL("../reference/node_modules/mdb-reader/lib/node/index.js", import.meta.url));

const [file, table] = process.argv.slice(2);
const reader = new MDBReader(readFileSync(file));
const t = reader.getTable(table);
const names = t.getColumnNames();
const out = [names];
for (const row of t.getData())
    out.push(names.map((n) => (row[n] === null || row[n] === undefined ? null : String(row[n]))));
process.stdout.write(JSON.stringify(out));
