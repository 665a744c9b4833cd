// Prints what the npm package mdb-reader sees in a database, one fact per
// line, for create_database_test. Usage: node read_with_mdb_reader.mjs NODE_MODULES FILE
import fs from "fs";
import path from "path";
import { pathToFileURL } from "url";

const [modules, file] = process.argv.slice(2);
const entry = path.join(modules, "mdb-reader", "lib", "node", "index.js");
const { default: MDBReader } = await import(pathToFileURL(entry).href);

const reader = new MDBReader(fs.readFileSync(file));
const lines = [];
lines.push(`password ${reader.getPassword() ?? ""}`);
lines.push(`tables ${reader.getTableNames().join(" ")}`);
lines.push(`system tables ${reader.getTableNames({ normalTables: false, systemTables: true }).join(" ")}`);
for (const name of reader.getTableNames()) {
    const table = reader.getTable(name);
    lines.push(`table ${name} rows ${table.rowCount}`);
    for (const c of table.getColumns()) {
        lines.push(`column ${c.name} ${c.type} ${c.size}${c.autoLong ? " auto" : ""}${c.nullable ? "" : " required"}`);
    }
    for (const row of table.getData()) {
        lines.push(`row ${table.getColumnNames().map((n) => JSON.stringify(row[n])).join(" ")}`);
    }
}
console.log(lines.join("\n"));
