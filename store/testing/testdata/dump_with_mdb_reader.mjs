// Prints one table as the npm package mdb-reader reads it, in the TSV format
// of `jetdb dump` (header line, then one line per row in the reader's order;
// \\ \t \r \n escapes; Yes/No as 0/1; dates as YYYY-MM-DD HH:MM:SS, rounded
// to the second; no value as an empty field), for the writing tests.
// Usage: node dump_with_mdb_reader.mjs NODE_MODULES FILE TABLE [PASSWORD]
import fs from "fs";
import path from "path";
import { pathToFileURL } from "url";

const [modules, file, tableName, password] = process.argv.slice(2);
const entry = path.join(modules, "mdb-reader", "lib", "node", "index.js");
const { default: MDBReader } = await import(pathToFileURL(entry).href);

const reader = new MDBReader(fs.readFileSync(file), password ? { password } : {});
const table = reader.getTable(tableName);
const names = table.getColumnNames();

const two = (n) => String(n).padStart(2, "0");
function field(value) {
    if (value === null || value === undefined) return "";
    if (typeof value === "boolean") return value ? "1" : "0";
    if (value instanceof Date) {
        const d = new Date(Math.round(value.getTime() / 1000) * 1000);
        return `${String(d.getUTCFullYear()).padStart(4, "0")}-${two(d.getUTCMonth() + 1)}-${two(d.getUTCDate())} ` +
            `${two(d.getUTCHours())}:${two(d.getUTCMinutes())}:${two(d.getUTCSeconds())}`;
    }
    if (Buffer.isBuffer(value)) return value.toString("hex").toUpperCase();
    return String(value).replace(/[\\\t\r\n]/g, (c) => ({ "\\": "\\\\", "\t": "\\t", "\r": "\\r", "\n": "\\n" })[c]);
}

const lines = [names.join("\t")];
for (const row of table.getData()) lines.push(names.map((n) => field(row[n])).join("\t"));
process.stdout.write(lines.join("\n") + "\n");
