// The gm-devserver dashboard: reads /_api/summary once a second and, when its "version" moved
// (a request arrived or the faults changed), the tables. Everything the game sent is shown as
// text (textContent), never as markup: device ids and form fields are outside input.
"use strict";

const POLL_MS = 1000;
const MAX_REQUESTS = 500;

const state = {
  player: null,        // the player filter, from the address's "#player=ID"
  version: null,       // the summary version last shown
  lastRequest: 0,      // the newest request id shown
  requests: [],        // newest first
  expanded: new Set(), // ids of requests shown with their fields
  endpoints: [],
  faultsEdited: false, // the fault form holds changes not applied yet
  seen: {},            // table name -> Set of row keys already shown (new ones are highlighted)
};

// ---------------------------------------------------------------------------------------------
// Small helpers

function el(tag, props, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(props || {})) {
    if (value === undefined || value === null || value === false) continue;
    if (key === "class") node.className = value;
    else if (key === "text") node.textContent = value;
    else if (key.startsWith("on")) node.addEventListener(key.slice(2), value);
    else node.setAttribute(key, value === true ? "" : String(value));
  }
  for (const child of children.flat()) {
    if (child === null || child === undefined || child === false) continue;
    node.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return node;
}

async function api(name, params = {}, options = {}) {
  const url = new URL("/_api/" + name, location.origin);
  for (const [key, value] of Object.entries(params))
    if (value !== null && value !== undefined) url.searchParams.set(key, value);
  const reply = await fetch(url, { cache: "no-store", ...options });
  const body = await reply.json().catch(() => null);
  if (!reply.ok) throw new Error((body && (body.error || body.Message)) || `${name}: HTTP ${reply.status}`);
  return body;
}

function time(text) {
  if (!text) return el("span", { class: "muted", text: "-" });
  const date = new Date(text);
  const two = (n) => String(n).padStart(2, "0");
  const shown = isNaN(date) ? text : `${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())}`;
  return el("span", { title: text, text: shown });
}

function seconds(value) {
  if (value === null || value === undefined) return "-";
  const s = Number(value);
  if (s < 60) return `${s} s`;
  const m = Math.floor(s / 60);
  if (m < 60) return `${m} min ${String(s % 60).padStart(2, "0")} s`;
  return `${Math.floor(m / 60)} h ${String(m % 60).padStart(2, "0")} min`;
}

function text(value) {
  if (value === null || value === undefined || value === "") return el("span", { class: "muted", text: "-" });
  return String(value);
}

function playerLink(id) {
  if (id === null || id === undefined) return el("span", { class: "muted", text: "-" });
  return el("a", { class: "player", href: `#player=${id}`, title: `all rows of player ${id}`, text: String(id) });
}

function tag(label, kind) {
  return el("span", { class: `tag ${kind || ""}`, text: label });
}

// Strings that hold JSON (the game sends JSON inside form fields, and inside that JSON again)
// are shown decoded, as far down as they go.
function decode(value, depth = 0) {
  if (depth > 8) return value;
  if (typeof value === "string") {
    const trimmed = value.trim();
    if ((trimmed.startsWith("{") && trimmed.endsWith("}")) || (trimmed.startsWith("[") && trimmed.endsWith("]"))) {
      try {
        return decode(JSON.parse(trimmed), depth + 1);
      } catch (e) {
        return value;
      }
    }
    return value;
  }
  if (Array.isArray(value)) return value.map((item) => decode(item, depth + 1));
  if (value && typeof value === "object") {
    const out = {};
    for (const [key, item] of Object.entries(value)) out[key] = decode(item, depth + 1);
    return out;
  }
  return value;
}

function compact(value) {
  const decoded = decode(value);
  if (decoded === undefined) return "";
  return typeof decoded === "string" ? decoded : JSON.stringify(decoded);
}

function pretty(value) {
  const decoded = decode(value);
  if (typeof decoded === "string") return decoded;
  return JSON.stringify(decoded, null, 2);
}

// ---------------------------------------------------------------------------------------------
// Tables: a list of [heading, cell(row), "number"?] per table

const columns = {
  players: [
    ["Player", (r) => playerLink(r.playerId)],
    ["Device", (r) => [el("code", { text: r.deviceId }),
      el("div", { class: "muted", text: [r.deviceModel, r.deviceOs].filter(Boolean).join(" · ") })]],
    ["Platform", (r) => text(r.platform), "number"],
    ["Language", (r) => text(r.lang)],
    ["Client", (r) => text(r.clientVersion)],
    ["A/B test", (r) => (r.abTestId ? `test ${r.abTestId}, group ${r.abTestGroup}` : text(null))],
    ["Attribution", (r) => attributionText(r.attribution)],
    ["Advertiser id", (r) => text(r.advertiserId)],
    ["Push token", (r) => text(r.pushToken)],
    ["Sessions", (r) => r.sessions, "number"],
    ["Play time", (r) => seconds(r.playSeconds), "number"],
    ["Reports", (r) => r.reports, "number"],
    ["First seen", (r) => time(r.firstSeen)],
    ["Last seen", (r) => time(r.lastSeen)],
  ],
  sessions: [
    ["Player", (r) => playerLink(r.playerId)],
    ["Session key", (r) => text(r.sessionKey)],
    ["Duration", (r) => seconds(r.duration), "number"],
    ["Ads", (r) => r.ads, "number"],
    ["Impressions", (r) => impressionsText(r)],
    ["Revenue", (r) => (r.revenue ? r.revenue.toFixed(4) : "0"), "number"],
    ["Received", (r) => time(r.receivedAt)],
    ["Confirmed", (r) => (r.confirmedAt ? time(r.confirmedAt) : tag("not yet", "open"))],
  ],
  progress: [
    ["Player", (r) => playerLink(r.playerId)],
    ["Step", (r) => el("strong", { text: r.step })],
    ["Status", (r) => tag(r.status, r.completed > 0 ? "done" : "open")],
    ["Attempts", (r) => r.attempts, "number"],
    ["Completed", (r) => r.completed, "number"],
    ["Failed", (r) => r.failed, "number"],
    ["Time", (r) => seconds(r.seconds), "number"],
    ["Reports", (r) => r.reports, "number"],
    ["Last report", (r) => time(r.lastAt)],
  ],
  payments: [
    ["Player", (r) => playerLink(r.playerId)],
    ["Price", (r) => text(field(r, "price")), "number"],
    ["Currency", (r) => text(field(r, "currency"))],
    ["Subscription", (r) => (field(r, "isSubscription") === "1" ? "yes" : "no")],
    ["By the player", (r) => (field(r, "userInitiated") === "1" ? "yes" : "no")],
    ["Receipt", (r) => el("code", { text: field(r, "receipt") || "" })],
    ["Received", (r) => time(r.receivedAt)],
  ],
  attribution: [
    ["Player", (r) => playerLink(r.playerId)],
    ["Source", (r) => text(r.attribution && r.attribution.refSource)],
    ["Campaign", (r) => text(r.attribution && r.attribution.refCampaign)],
    ["Ad group", (r) => text(r.attribution && r.attribution.refAdGroup)],
    ["Creative", (r) => text(r.attribution && r.attribution.refCreative)],
    ["Conversion data", (r) => el("code", { text: compact(field(r, "conversionData")) })],
    ["Received", (r) => time(r.receivedAt)],
  ],
  "push-tokens": [
    ["Player", (r) => playerLink(r.playerId)],
    ["Push token", (r) => el("code", { text: field(r, "pushToken") || "" })],
    ["Received", (r) => time(r.receivedAt)],
  ],
};

const rowKey = {
  players: (r) => `${r.playerId}/${r.lastSeen}`,
  sessions: (r) => `${r.id}/${r.confirmedAt}`,
  progress: (r) => `${r.playerId}/${r.step}/${r.reports}`,
  payments: (r) => r.id,
  attribution: (r) => r.id,
  "push-tokens": (r) => r.id,
};

function field(row, name) {
  return row.fields && typeof row.fields === "object" ? row.fields[name] : undefined;
}

function attributionText(attribution) {
  if (!attribution || !attribution.refSource) return text(null);
  return [attribution.refSource, attribution.refCampaign].filter(Boolean).join(" / ");
}

function impressionsText(row) {
  if (row.rewarded !== null && row.rewarded !== undefined)
    return `rewarded ${row.rewarded}, interstitial ${row.interstitial}, banner ${row.banner}`;
  if (!Array.isArray(row.impressions) || row.impressions.length === 0) return text(null);
  return row.impressions
    .map((i) => `${[i.n, i.f, i.g].filter((part) => part && part !== "NaN").join(" ") || "ad"}: ${i.c}`)
    .join(", ");
}

function renderTable(name, rows) {
  const table = document.getElementById(name);
  const layout = columns[name];
  const seen = state.seen[name] || new Set();
  const first = !state.seen[name];
  const head = el("thead", {}, el("tr", {}, layout.map(([heading]) => el("th", { text: heading }))));
  const body = el("tbody");
  if (rows.length === 0) {
    const who = state.player ? ` for player ${state.player}` : "";
    body.append(el("tr", {}, el("td", { class: "empty", colspan: layout.length, text: `nothing yet${who}` })));
  }
  const keys = new Set();
  for (const row of rows) {
    const key = String(rowKey[name](row));
    keys.add(key);
    const fresh = !first && !seen.has(key);
    body.append(
      el("tr", { class: fresh ? "fresh" : null, "data-key": key },
        layout.map(([, cell, kind]) => el("td", { class: kind || null }, cell(row))))
    );
  }
  state.seen[name] = keys;
  table.replaceChildren(head, body);
}

function renderRequests() {
  const table = document.getElementById("requests");
  const head = el("thead", {}, el("tr", {},
    ["#", "Time", "Request", "Status", "ms", "Player", "What the server made of it"].map((h) => el("th", { text: h }))));
  const body = el("tbody");
  if (state.requests.length === 0)
    body.append(el("tr", {}, el("td", { class: "empty", colspan: 7, text: "no request yet" })));
  for (const r of state.requests) {
    const statusClass = r.injectedFault ? "fault" : `s${String(r.status)[0]}`;
    const row = el("tr", { class: `request${r.fresh ? " fresh" : ""}`, "data-id": r.id, onclick: () => toggle(r.id) },
      el("td", { class: "number", text: r.id }),
      el("td", {}, time(r.receivedAt)),
      el("td", {}, el("code", { text: `${r.method} ${r.path}` })),
      el("td", {}, el("span", { class: `status ${statusClass}`, text: r.status }),
        r.injectedFault ? [" ", tag("injected", "fault")] : null),
      el("td", { class: "number", text: r.milliseconds }),
      el("td", {}, playerLink(r.playerId)),
      el("td", { text: r.summary }));
    r.fresh = false;
    body.append(row);
    if (state.expanded.has(r.id)) body.append(requestDetail(r));
  }
  table.replaceChildren(head, body);
}

function requestDetail(r) {
  const parts = [];
  if (r.fields && typeof r.fields === "object") {
    parts.push(el("h3", { text: `Fields (${r.bodyBytes} bytes sent)` }));
    const list = el("dl", { class: "fields" });
    for (const [name, value] of Object.entries(r.fields))
      list.append(el("dt", { text: name }), el("dd", {}, el("pre", { text: pretty(value) })));
    parts.push(list);
  } else if (r.formError) {
    parts.push(el("h3", { text: `The body (${r.bodyBytes} bytes) is no form: ${r.formError}` }));
  } else {
    parts.push(el("h3", { text: "No body" }));
  }
  if (r.reply !== null && r.reply !== undefined) {
    parts.push(el("h3", { text: "Reply" }), el("pre", { text: pretty(r.reply) }));
  }
  return el("tr", { class: "detail" }, el("td", { colspan: 7 }, parts));
}

function toggle(id) {
  if (state.expanded.has(id)) state.expanded.delete(id);
  else state.expanded.add(id);
  renderRequests();
}

// ---------------------------------------------------------------------------------------------
// Faults

function describeFaults(f) {
  const parts = [];
  if ((f.failStatus || f.garbage) && f.failRate > 0) {
    let what = f.garbage ? "garbage" : "fail";
    if (f.failStatus) what += ` ${f.failStatus}`;
    if (f.failRate < 1) what += ` at ${Math.round(f.failRate * 100)}%`;
    parts.push(what);
  }
  if (f.delayMs > 0) parts.push(`delay ${f.delayMs} ms`);
  if (parts.length === 0) return "none";
  if (f.endpoints.length) parts.push(`only ${f.endpoints.join(", ")}`);
  return parts.join(", ");
}

function showFaults(faults) {
  const described = describeFaults(faults);
  const on = described !== "none";
  const now = document.getElementById("faults-now");
  now.textContent = on ? `on: ${described}` : "none";
  now.classList.toggle("on", on);
  const badge = document.getElementById("faults-badge");
  badge.textContent = on ? "on" : "";
  badge.classList.toggle("on", on);
  if (state.faultsEdited) return;
  const status = document.getElementById("fault-status");
  if (![...status.options].some((o) => o.value === String(faults.failStatus)))
    status.append(el("option", { value: faults.failStatus, text: faults.failStatus }));
  status.value = String(faults.failStatus);
  document.getElementById("fault-rate").value = faults.failRate;
  document.getElementById("fault-garbage").checked = faults.garbage;
  document.getElementById("fault-delay").value = faults.delayMs;
  for (const box of document.querySelectorAll("#fault-endpoints input"))
    box.checked = faults.endpoints.includes(box.value);
}

function buildEndpointBoxes(endpoints) {
  if (state.endpoints.join() === endpoints.join()) return;
  state.endpoints = endpoints;
  const holder = document.getElementById("fault-endpoints");
  holder.replaceChildren(...endpoints.map((name) =>
    el("label", {}, el("input", { type: "checkbox", value: name }), name)));
}

async function sendFaults(settings) {
  const message = document.getElementById("fault-message");
  try {
    const faults = await api("faults", {}, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(settings),
    });
    state.faultsEdited = false;
    showFaults(faults);
    message.textContent = `applied: ${describeFaults(faults)}`;
  } catch (error) {
    message.textContent = `refused: ${error.message}`;
  }
}

function setUpFaultForm() {
  const form = document.getElementById("faults");
  form.addEventListener("input", () => { state.faultsEdited = true; });
  form.addEventListener("change", () => { state.faultsEdited = true; });
  form.addEventListener("submit", (event) => {
    event.preventDefault();
    const endpoints = [...document.querySelectorAll("#fault-endpoints input:checked")].map((box) => box.value);
    sendFaults({
      reset: true,
      failStatus: Number(document.getElementById("fault-status").value),
      failRate: Number(document.getElementById("fault-rate").value),
      garbage: document.getElementById("fault-garbage").checked,
      delayMs: Math.round(Number(document.getElementById("fault-delay").value) || 0),
      endpoints,
    });
  });
  document.getElementById("fault-clear").addEventListener("click", () => {
    state.faultsEdited = false;
    sendFaults({ reset: true });
  });
}

// ---------------------------------------------------------------------------------------------
// The player filter lives in the address ("#player=12"), so a player's link shows all their rows
// and can be shared.

function readFilter() {
  const match = /player=(\d+)/.exec(location.hash);
  return match ? Number(match[1]) : null;
}

function applyFilter() {
  const player = readFilter();
  document.getElementById("player").value = player === null ? "" : String(player);
  document.title = player === null ? "gm-devserver" : `gm-devserver: player ${player}`;
  if (player === state.player && state.version !== null) return;
  state.player = player;
  state.version = null;   // read everything again
  state.lastRequest = 0;
  state.requests = [];
  state.seen = {};
  poll();
}

function setUpFilter() {
  document.getElementById("filter").addEventListener("submit", (event) => {
    event.preventDefault();
    const value = document.getElementById("player").value.trim();
    location.hash = /^\d+$/.test(value) ? `player=${value}` : "";
  });
  document.getElementById("all-players").addEventListener("click", () => { location.hash = ""; });
  window.addEventListener("hashchange", () => {
    if (/player=|^#?$/.test(location.hash)) applyFilter();
  });
}

// ---------------------------------------------------------------------------------------------
// Reading the server

let timer = null;
let busy = false;

async function refresh(summary) {
  const player = state.player;
  const names = Object.keys(columns);
  const [tables, requests] = await Promise.all([
    Promise.all(names.map((name) => api(name, { player }))),
    api("requests", { player, after: state.lastRequest }),
  ]);
  if (player !== state.player) return; // the filter changed meanwhile: that read starts over
  names.forEach((name, i) => {
    renderTable(name, tables[i].rows);
    const total = document.querySelector(`[data-total="${name}"]`);
    total.textContent = tables[i].total > tables[i].rows.length
      ? `${tables[i].rows.length} newest of ${tables[i].total}` : `${tables[i].total}`;
  });
  const fresh = requests.rows.filter((r) => r.id > state.lastRequest);
  const firstRead = state.lastRequest === 0;
  for (const r of fresh) r.fresh = !firstRead;
  state.requests = fresh.concat(state.requests).slice(0, MAX_REQUESTS);
  state.lastRequest = Math.max(state.lastRequest, requests.latest);
  renderRequests();
  for (const [name, count] of Object.entries(summary.counts)) {
    const holder = document.querySelector(`[data-count="${name}"]`);
    if (holder) holder.textContent = count;
  }
}

async function poll() {
  clearTimeout(timer);
  if (busy) {
    timer = setTimeout(poll, 50);
    return;
  }
  busy = true;
  const live = document.getElementById("live");
  const error = document.getElementById("error");
  try {
    const summary = await api("summary");
    document.getElementById("server").textContent = `${summary.baseUrl} · game ${summary.gameId}`;
    buildEndpointBoxes(summary.endpoints);
    showFaults(summary.faults);
    if (summary.version !== state.version) {
      const version = summary.version;
      await refresh(summary);
      state.version = version;
    }
    live.textContent = "live";
    live.className = "live ok";
    error.hidden = true;
  } catch (e) {
    live.textContent = "server not reachable";
    live.className = "live down";
    error.textContent = `Cannot read the server: ${e.message}`;
    error.hidden = false;
  } finally {
    busy = false;
    timer = setTimeout(poll, POLL_MS);
  }
}

document.addEventListener("DOMContentLoaded", () => {
  setUpFaultForm();
  setUpFilter();
  applyFilter();
});
