#!/usr/bin/env bash
# Installs what is missing, builds Tabulith, and runs the bundled example:
# examples/orders.json (orders as a web service sends them) converted by the
# session examples/orders.jif into the Visual FoxPro table examples/db/orders.DBF,
# then the table's rows read back through the engine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${TABULITH_BUILD_DIR:-$top/build}"
bash "$top/scripts/install-deps.sh"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTABULITH_BUILD_TESTS=OFF > /dev/null
cmake --build "$build" --target tabulith -j "$(nproc)"
tabulith="$build/src/app/tabulith"
cd "$top/examples"
mkdir -p db
# The table is made once, by the program's own SQL; the session replaces its rows.
if [[ ! -f db/orders.DBF ]]; then
  "$tabulith" dest_sql=create-table.sql dbf_database=db dbf_format=dfVisualFoxPro
fi
echo "== tabulith session=examples/orders.jif"
"$tabulith" session=orders.jif
echo "== the table, read back: tabulith dest_sql=examples/show.sql dbf_database=examples/db"
"$tabulith" dest_sql=show.sql dbf_database=db
