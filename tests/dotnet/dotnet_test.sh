#!/usr/bin/env bash
# Compiles the generated .NET declarations with a host and runs it under Mono
# against libOrvi.so (mapped for the name Orvi.dll).
#   dotnet_test.sh <mcs> <mono> <Orvi.cs> <libOrvi.so> <work dir>
set -euo pipefail
mcs=$1 mono=$2 source=$3 library=$4 work=$5
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"
"$mcs" -nologo -warnaserror -target:library -out:"$work/Orvi.dll.net" "$source"
"$mcs" -nologo -warnaserror -out:"$work/orvi_dotnet_host.exe" "$here/OrviHost.cs" "$source"
cat >"$work/orvi_dotnet_host.exe.config" <<CONFIG
<configuration>
  <dllmap dll="Orvi.dll" target="$library" />
</configuration>
CONFIG
"$mono" "$work/orvi_dotnet_host.exe"
