"use strict";
// The page's PC: the v86 emulator with SeaBIOS, booting ZANTU.IMG from drive A:, or
// the copy of it that this browser saved at an earlier visit. The emulator is
// window.emulator, for scripts.

const disketteUrl = "ZANTU.IMG";
const disketteName = "ZANTU.IMG";
// A mark of the diskette this build serves; a saved copy carries the mark it came with.
const servedDiskette = document.documentElement.dataset.diskette;
const storage = { database: "zantu-page", store: "diskettes", key: "A:" };
// ZANTU's frame has its title in the third row while it is up.
const popupRow = 2;
const popupTitle = "═ ZANTU ═";
const popupPollMs = 250;
// The frame must be gone at two polls in a row before the diskette is saved.
const popDownPolls = 2;
const keyGapMs = 8;

// Keys of the buttons as scan codes: make codes, a hold long enough for a program
// that polls the shift flags to see the key down, then the break codes.
const buttonKeys = {
  "ctrl-space": [0x1d, 0x39, { hold: 80 }, 0xb9, 0x9d],
  alt: [0x38, { hold: 200 }, 0xb8],
  f10: [0x44, { hold: 80 }, 0xc4],
  esc: [0x01, { hold: 80 }, 0x81],
};

const messages = {
  fresh: "The page's diskette is in drive A:. It is saved in this browser each time ZANTU goes away.",
  yours: (when) => `Your diskette, saved in this browser on ${when}, is in drive A:.`,
  older:
    " An earlier version of this page made it: New diskette boots the current one (and forgets yours).",
  saved: (when) => `Diskette saved in this browser at ${when}.`,
  noStorage: "This browser keeps no diskette for this page: Download diskette keeps your notes.",
  saveFailed: (error) =>
    `The diskette could not be saved in this browser (${error}): Download diskette keeps your notes.`,
  otherTab:
    "Another tab of this page has saved or forgotten the diskette since: this one keeps it no more (Download diskette keeps your notes).",
  startFailed: (error) => `The PC could not start: ${error}`,
  forgetQuestion: "Forget your diskette and its notes, and boot the diskette this page comes with?",
};

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const status = (text) => {
  document.getElementById("status").textContent = text;
};

// The saved diskette lives in IndexedDB as { diskette, savedAt, image }.
function openStorage() {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open(storage.database, 1);
    request.onupgradeneeded = () => request.result.createObjectStore(storage.store);
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

// Runs action(store) in one transaction; action returns a function that gives the
// result once the transaction is complete.
async function inStorage(mode, action) {
  const database = await openStorage();
  return new Promise((resolve, reject) => {
    const transaction = database.transaction(storage.store, mode);
    const result = action(transaction.objectStore(storage.store));
    transaction.oncomplete = () => {
      database.close();
      resolve(result());
    };
    transaction.onerror = transaction.onabort = () => {
      database.close();
      reject(transaction.error);
    };
  });
}

function loadSaved() {
  return inStorage("readonly", (store) => {
    const request = store.get(storage.key);
    return () => request.result;
  });
}

// Stores the record unless another tab of the page has saved (or forgotten) the
// diskette since this one last did: its notes would be overwritten. Returns the
// saved time that was in storage before, stored or not.
function storeSaved(record, lastSavedAt) {
  return inStorage("readwrite", (store) => {
    const request = store.get(storage.key);
    const before = () => request.result?.savedAt ?? null;
    request.onsuccess = () => {
      if (before() === lastSavedAt) store.put(record, storage.key);
    };
    return before;
  });
}

function forgetSaved() {
  return inStorage("readwrite", (store) => {
    store.delete(storage.key);
    return () => undefined;
  });
}

// A PC's keyboard controller keeps its byte until the keyboard sends the next one, so
// a keyboard hook that reads port 60h before the BIOS does reads the same byte as the
// BIOS. The emulator's controller hands out the next queued byte at every read: a key
// sent right behind another (Space behind Ctrl) would reach the BIOS without the
// first. So bytes go to the PC one at a time, each once the PC has read the last one
// and had time to finish its keyboard interrupt.
function paceKeyboard(emulator) {
  const bus = emulator.bus;
  const deliver = bus.send.bind(bus);
  const queue = [];
  let pumping = false;
  const pending = () => emulator.v86?.cpu?.devices?.ps2?.kbd_buffer.length ?? 1;

  async function pump() {
    if (pumping) return;
    pumping = true;
    while (queue.length) {
      const item = queue.shift();
      if (typeof item === "object") {
        await sleep(item.hold);
        continue;
      }
      while (pending()) await sleep(keyGapMs);
      deliver("keyboard-code", item);
      await sleep(keyGapMs);
    }
    pumping = false;
  }

  bus.send = (name, value) => {
    if (name !== "keyboard-code") return deliver(name, value);
    queue.push(value);
    pump();
  };
  return (items) => {
    queue.push(...items);
    pump();
  };
}

// Calls back once ZANTU's frame has left the screen after it was there.
function watchPopDowns(emulator, popDown) {
  let up = false;
  let goneFor = 0;
  setInterval(() => {
    const rows = emulator.screen_adapter.get_text_screen();
    if (rows.length > popupRow && rows[popupRow].includes(popupTitle)) {
      up = true;
      goneFor = 0;
    } else if (up && ++goneFor >= popDownPolls) {
      up = false;
      popDown();
    }
  }, popupPollMs);
}

function download(bytes) {
  const url = URL.createObjectURL(new Blob([bytes], { type: "application/octet-stream" }));
  const link = document.createElement("a");
  link.href = url;
  link.download = disketteName;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

async function fetchDiskette() {
  const response = await fetch(disketteUrl);
  if (!response.ok) throw new Error(`${disketteUrl}: ${response.status} ${response.statusText}`);
  return response.arrayBuffer();
}

async function start() {
  let saved = null;
  let canStore = true;
  try {
    saved = await loadSaved();
  } catch {
    canStore = false;
  }
  const image = saved ? saved.image : await fetchDiskette();
  const bootedDiskette = saved ? saved.diskette : servedDiskette;
  const screen = document.getElementById("screen");

  const emulator = new V86({
    wasm_path: "v86.wasm",
    memory_size: 16 * 1024 * 1024,
    vga_memory_size: 2 * 1024 * 1024,
    bios: { url: "bios.bin" },
    vga_bios: { url: "vgabios-stdvga.bin" },
    fda: { buffer: image },
    screen: { container: screen },
    autostart: true,
  });
  window.emulator = emulator;
  const sendKeys = paceKeyboard(emulator);

  // The diskette in drive A: as it is now, or null before the PC has started.
  let ready = false;
  const diskette = () => (ready ? emulator.get_disk_fda() : null);
  let leaving = false;
  let lastSavedAt = saved ? saved.savedAt : null;
  async function save() {
    const bytes = diskette();
    if (leaving || !canStore || !bytes) return;
    const record = { diskette: bootedDiskette, savedAt: Date.now(), image: bytes.slice().buffer };
    try {
      if ((await storeSaved(record, lastSavedAt)) !== lastSavedAt) {
        status(messages.otherTab);
        return;
      }
      lastSavedAt = record.savedAt;
      status(messages.saved(new Date(record.savedAt).toLocaleTimeString()));
    } catch (error) {
      status(messages.saveFailed(error.message));
    }
  }

  emulator.add_listener("emulator-ready", () => {
    ready = true;
    if (!canStore) status(messages.noStorage);
    else if (!saved) status(messages.fresh);
    else {
      const when = new Date(saved.savedAt).toLocaleString();
      status(messages.yours(when) + (saved.diskette === servedDiskette ? "" : messages.older));
    }
  });
  watchPopDowns(emulator, save);

  for (const button of document.querySelectorAll("#keys button")) {
    // The buttons never take the focus from the screen.
    button.addEventListener("mousedown", (event) => event.preventDefault());
    button.addEventListener("click", () => screen.focus());
  }
  for (const button of document.querySelectorAll("#keys button[data-key]")) {
    button.addEventListener("click", () => sendKeys(buttonKeys[button.dataset.key]));
  }
  document.getElementById("reset").addEventListener("click", async () => {
    await save();
    emulator.restart();
  });
  document.getElementById("save").addEventListener("click", save);
  document.getElementById("download").addEventListener("click", () => {
    const bytes = diskette();
    if (bytes) download(bytes);
  });
  document.getElementById("fresh").addEventListener("click", async () => {
    if (!confirm(messages.forgetQuestion)) return;
    leaving = true;
    if (canStore) await forgetSaved();
    location.reload();
  });
  // Browsers let a page make sound only once the visitor has pressed a key or
  // clicked: the PC's speaker (ZANTU's beeps) starts then.
  const startSound = () => emulator.speaker_adapter?.audio_context?.resume();
  window.addEventListener("keydown", startSound, { once: true });
  window.addEventListener("pointerdown", startSound, { once: true });
  screen.addEventListener("mousedown", () => screen.focus());
  screen.focus();
}

start().catch((error) => status(messages.startFailed(error.message)));
