// The console page: talks to the JSON API of `orvi console`.
"use strict";
const token = new URLSearchParams(location.search).get("token");
const $ = (id) => document.getElementById(id);
let exportsOfType = [];
let lastScanStations = [];

async function api(method, path, body) {
  const headers = {};
  if (token) headers["X-Orvi-Token"] = token;
  if (body !== undefined) headers["Content-Type"] = "application/json";
  const res = await fetch(path, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
  const data = await res.json().catch(() => ({ error: "HTTP " + res.status }));
  if (!res.ok) throw new Error(data.error || "HTTP " + res.status);
  return data;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const hex = (b) => b.toString(16).toUpperCase().padStart(2, "0");
function cell(row, text) { const td = row.insertCell(); td.textContent = text; return td; }
function clear(tbody) { while (tbody.firstChild) tbody.removeChild(tbody.firstChild); }

// The connection fields as the API takes them.
function target() {
  const t = { type: Number($("type").value), station: Number($("station").value) };
  if ($("route-converter").checked) {
    t.ip = $("ip").value.trim();
    t.tcpPort = Number($("tcpPort").value);
  } else {
    t.com = Number($("com").value);
    if ($("map").value.trim()) t.map = $("map").value.trim();
    t.baud = $("baud").value.trim();
  }
  return t;
}

async function loadInfo() {
  const info = await api("GET", "/api/info");
  for (const t of info.types) {
    $("type").add(new Option(t.code + " (" + t.line + ")", t.code));
    if (t.simulator) $("sim-type").add(new Option(String(t.code), t.code));
  }
  $("type").value = "2000";
  $("sim-type").value = "2000";
  $("banner").textContent = "audit log: " + info.audit;
  await loadExports();
  await refreshSims();
  await refreshAudit();
}

async function loadExports() {
  const data = await api("GET", "/api/exports?type=" + encodeURIComponent($("type").value));
  exportsOfType = data.exports;
  $("op-export").length = 0;
  $("ro-export").length = 0;
  for (const e of exportsOfType) {
    $("op-export").add(new Option(e.name, e.name));
    if (e.readout) $("ro-export").add(new Option(e.name, e.name));
  }
  showExport();
  showReadout();
}

function showExport() {
  const e = exportsOfType.find((x) => x.name === $("op-export").value);
  $("op-doc").textContent = e ? (e.doc || "(no reference entry)") : "";
  $("op-text").value = e && e.example ? e.example : "";
}

function showReadout() {
  const e = exportsOfType.find((x) => x.name === $("ro-export").value);
  $("ro-text").value = e && e.readout ? e.readout : "";
}

function renderBytes(td, row) {
  td.className = "bytes";
  const labels = [];
  row.fields.forEach((f, i) => labels.push({ from: f.at, to: f.at + f.length, cls: "f" + (i % 5), label: f.label }));
  row.bytes.forEach((b, i) => {
    const span = document.createElement("span");
    span.textContent = hex(b);
    const f = labels.find((l) => i >= l.from && i < l.to);
    if (f) { span.className = f.cls; span.title = f.label; }
    td.appendChild(span);
    td.appendChild(document.createTextNode(" "));
  });
}

function showResult(r) {
  $("op-result").hidden = false;
  $("op-status").textContent = r.status;
  $("op-status").className = r.success ? "ok" : "bad";
  $("op-name").textContent = "(" + r.name + ")" + (r.export !== $("op-export").value ? " from " + r.export : "");
  $("op-meaning").textContent = r.meaning;
  $("op-text-out").textContent = r.text;
  const tbody = $("op-trace").tBodies[0];
  clear(tbody);
  for (const row of r.trace) {
    if (typeof row === "string") { const tr = tbody.insertRow(); cell(tr, ""); cell(tr, ""); cell(tr, ""); cell(tr, ""); cell(tr, row); continue; }
    const tr = tbody.insertRow();
    cell(tr, row.ms < 0 ? "" : row.ms);
    cell(tr, row.direction);
    renderBytes(tr.insertCell(), row);
    cell(tr, row.parity);
    const notes = row.fields.map((f) => "byte " + f.at + (f.length > 1 ? "-" + (f.at + f.length - 1) : "") + ": " + f.label);
    cell(tr, [row.note].concat(notes).filter((x) => x).join("; "));
  }
}

async function runOperation() {
  $("op-error").textContent = "";
  try {
    const body = Object.assign(target(), { export: $("op-export").value, text: $("op-text").value });
    showResult(await api("POST", "/api/call", body));
  } catch (e) {
    $("op-error").textContent = e.message;
  }
  refreshAudit();
}

async function followJob(id, onUpdate) {
  for (;;) {
    const state = await api("GET", "/api/jobs/" + id);
    onUpdate(state);
    if (!state.running) return state;
    await sleep(250);
  }
}

async function scan() {
  $("scan-start").disabled = true;
  $("clock-all").disabled = true;
  $("scan-state").textContent = "";
  const tbody = $("scan-found").tBodies[0];
  clear(tbody);
  try {
    const t = target();
    t.from = Number($("scan-from").value);
    t.to = Number($("scan-to").value);
    const started = await api("POST", "/api/scan", t);
    const done = await followJob(started.job, (s) => {
      $("scan-progress").max = s.total;
      $("scan-progress").value = s.done;
      $("scan-state").textContent = s.done + " of " + s.total + " stations, " + s.rows.length + " found";
    });
    lastScanStations = done.rows.map((r) => r.station);
    for (const r of done.rows) {
      const tr = tbody.insertRow();
      cell(tr, r.station); cell(tr, r.reply); cell(tr, r.clock === undefined ? "-" : r.clock);
    }
    $("scan-state").textContent = "done: " + done.rows.length + " found";
    $("clock-all").disabled = lastScanStations.length === 0;
  } catch (e) {
    $("scan-state").textContent = e.message;
  }
  $("scan-start").disabled = false;
  refreshAudit();
}

async function setClocks() {
  const tbody = $("clock-result").tBodies[0];
  clear(tbody);
  try {
    const body = Object.assign(target(), { stations: lastScanStations });
    const started = await api("POST", "/api/clock", body);
    const done = await followJob(started.job, () => {});
    for (const r of done.rows) {
      const tr = tbody.insertRow();
      cell(tr, r.station); cell(tr, r.clock);
      cell(tr, r.status + " (" + r.name + ")").className = r.success ? "ok" : "bad";
    }
  } catch (e) {
    const tr = tbody.insertRow(); cell(tr, ""); cell(tr, ""); cell(tr, e.message).className = "bad";
  }
  refreshAudit();
}

async function readout() {
  $("ro-error").textContent = "";
  $("ro-status").textContent = "";
  $("ro-download").hidden = true;
  $("ro-count").textContent = "0";
  $("ro-progress").removeAttribute("value");
  const tbody = $("ro-records").tBodies[0];
  clear(tbody);
  try {
    const body = Object.assign(target(), { export: $("ro-export").value, text: $("ro-text").value });
    const started = await api("POST", "/api/readout", body);
    await followJob(started.job, (s) => { $("ro-count").textContent = s.records; });
    const done = await api("GET", "/api/jobs/" + started.job + "?lines=1");
    $("ro-progress").value = 1;
    $("ro-progress").max = 1;
    $("ro-count").textContent = done.records;
    const r = done.result;
    $("ro-status").textContent = "status " + r.status + " (" + r.name + ")";
    $("ro-status").className = r.success ? "ok" : "bad";
    done.lines.forEach((line, i) => { const tr = tbody.insertRow(); cell(tr, i + 1); cell(tr, line); });
    $("ro-download").href = "/api/jobs/" + started.job + "/file" + (token ? "?token=" + encodeURIComponent(token) : "");
    $("ro-download").setAttribute("download", "records-" + started.job + ".txt");
    $("ro-download").hidden = false;
  } catch (e) {
    $("ro-error").textContent = e.message;
  }
  refreshAudit();
}

function parseOptions(text) {
  const options = {};
  // "key=value" words apart by blanks or ';' (a value may hold commas: stations=1,2,3)
  for (let part of text.split(/[\s;]+/)) {
    part = part.replace(/,+$/, "");
    if (!part) continue;
    const eq = part.indexOf("=");
    options[eq < 0 ? part : part.slice(0, eq)] = eq < 0 ? "1" : part.slice(eq + 1);
  }
  return options;
}

async function refreshSims() {
  const sims = await api("GET", "/api/sims");
  const tbody = $("sims").tBodies[0];
  clear(tbody);
  for (const s of sims) {
    const tr = tbody.insertRow();
    cell(tr, s.id); cell(tr, s.type); cell(tr, s.pty ? s.pty : s.ip + ":" + s.tcpPort);
    cell(tr, Object.entries(s.options).map(([k, v]) => k + "=" + v).join(", "));
    const td = tr.insertCell();
    const use = document.createElement("button");
    use.textContent = "Use";
    use.className = "sim-use";
    use.onclick = async () => {
      if (s.pty) {
        // The pseudo-terminal stands in for a serial port: its path is mapped to the port number.
        $("route-serial").checked = true;
        $("map").value = s.pty;
      } else {
        $("route-converter").checked = true;
        $("ip").value = s.ip;
        $("tcpPort").value = s.tcpPort;
      }
      if ($("type").value !== String(s.type)) { $("type").value = String(s.type); await loadExports(); }
    };
    const stop = document.createElement("button");
    stop.textContent = "Stop";
    stop.onclick = async () => { await api("POST", "/api/sims/" + s.id + "/stop", {}); refreshSims(); refreshAudit(); };
    td.append(use, " ", stop);
  }
}

async function startSim() {
  $("sim-error").textContent = "";
  try {
    await api("POST", "/api/sims", { type: Number($("sim-type").value), options: parseOptions($("sim-options").value),
                                     pty: $("sim-pty").checked });
  } catch (e) {
    $("sim-error").textContent = e.message;
  }
  await refreshSims();
  refreshAudit();
}

async function refreshAudit() {
  try {
    const a = await api("GET", "/api/audit");
    $("audit").textContent = a.lines.slice(-40).join("\n");
  } catch (e) {
    $("audit").textContent = e.message;
  }
}

$("type").onchange = loadExports;
$("op-export").onchange = showExport;
$("ro-export").onchange = showReadout;
$("op-run").onclick = runOperation;
$("scan-start").onclick = scan;
$("clock-all").onclick = setClocks;
$("ro-start").onclick = readout;
$("sim-start").onclick = startSim;
$("audit-refresh").onclick = refreshAudit;
loadInfo().catch((e) => { $("banner").textContent = e.message; });
