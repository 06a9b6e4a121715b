// The web page in headless Chromium, as a visitor uses it: the PC boots FreeDOS,
// Ctrl+Space pops ZANTU up, the tree opens a directory, Alt opens the file menu, a
// note is written and kept with Esc, Esc twice puts ZANTU away and the page saves
// the diskette; after a reload the page's Ctrl+Space button pops ZANTU up again and
// the note is still there, Download diskette gives an image that holds it, Reset
// boots again with it, a save over what another tab saved since is refused, and New
// diskette boots the page's own diskette without the note.
// Every request must go to the page's own server.
//
// Usage: node page_test.mjs WEB_DIR DEPS OUT CHROMIUM
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { createRequire } from "node:module";

const [webDir, depsDir, outDir] = process.argv.slice(2, 5).map((dir) => path.resolve(dir));
const chromium = process.argv[5];
const puppeteer = createRequire(path.join(depsDir, "package.json"))("puppeteer-core");

const note = "Call on Monday, the garage opens at 8.";
const noteRecord = `TODO    TXT\r\n${note}\r\n`;
const disketteSize = 1474560;
const screenshot = path.join(outDir, "zantu-page.png");

const contentTypes = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".wasm": "application/wasm",
  ".txt": "text/plain; charset=utf-8",
};

// A static server for WEB_DIR on 127.0.0.1, on a port of the system's choosing.
function serve(root) {
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, "http://host").pathname);
    const file = path.join(root, name.endsWith("/") ? `${name}index.html` : name);
    if (!file.startsWith(root + path.sep)) {
      response.writeHead(403).end();
      return;
    }
    fs.readFile(file, (error, data) => {
      if (error) {
        response.writeHead(404).end();
        return;
      }
      const type = contentTypes[path.extname(file)] ?? "application/octet-stream";
      response.writeHead(200, { "Content-Type": type }).end(data);
    });
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const started = Date.now();
const seconds = () => ((Date.now() - started) / 1000).toFixed(1);
let step = "start";
const steps = [];
function begin(name) {
  step = name;
  steps.push(`${seconds().padStart(5)} s  ${name}`);
}

const server = await serve(webDir);
const origin = `http://127.0.0.1:${server.address().port}`;
const browser = await puppeteer.launch({
  executablePath: chromium,
  headless: true,
  args: ["--no-sandbox", "--window-size=1280,1000"],
  defaultViewport: { width: 1280, height: 1000 },
  protocolTimeout: 30000,
});
const page = await browser.newPage();
const faults = [];
page.on("request", (request) => {
  const url = request.url();
  if (!url.startsWith(`${origin}/`) && !url.startsWith("blob:") && !url.startsWith("data:")) {
    faults.push(`a request outside the page's server: ${url}`);
  }
});
page.on("response", (response) => {
  if (response.status() >= 400) faults.push(`${response.status()} for ${response.url()}`);
});
page.on("pageerror", (error) => faults.push(`script error: ${error.message}`));

const screenText = () =>
  page.evaluate(() => window.emulator?.screen_adapter?.get_text_screen().join("\n") ?? "");
const statusText = (tab = page) => tab.$eval("#status", (element) => element.textContent);

async function waitUntil(what, test, timeoutMs = 20000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    if (await test()) return;
    if (Date.now() > end) throw new Error(`${what} did not come within ${timeoutMs} ms`);
    await sleep(50);
  }
}
const waitForScreen = (text, timeoutMs) =>
  waitUntil(`"${text}" on the screen`, async () => (await screenText()).includes(text), timeoutMs);
const waitWithout = (text) =>
  waitUntil(`the screen without "${text}"`, async () => !(await screenText()).includes(text));
const waitForStatus = (text, tab = page) =>
  waitUntil(`"${text}" in the page's status`, async () => (await statusText(tab)).includes(text));
// The 36-column window of the note editor and of the note preview.
const noteWindow = `╔${"═".repeat(34)}╗`;
const diskHas = (text) =>
  page.evaluate((wanted) => {
    const bytes = window.emulator.get_disk_fda();
    return new TextDecoder("latin1").decode(bytes).includes(wanted);
  }, text);

// Types as on a PC keyboard: Shift held for capital letters (puppeteer's own typing
// sends a capital without Shift, which the emulator takes for the small letter).
async function typeText(text) {
  for (const character of text) {
    const capital = character >= "A" && character <= "Z";
    if (capital) await page.keyboard.down("Shift");
    await page.keyboard.press(capital ? `Key${character}` : character);
    if (capital) await page.keyboard.up("Shift");
  }
}

async function tapAlt() {
  await page.keyboard.down("Alt");
  await sleep(200);
  await page.keyboard.up("Alt");
}

async function openSamples() {
  await waitForScreen("SAMPLES");
  await page.keyboard.press("End");
  await page.keyboard.press("Enter");
  await waitForScreen("A:\\SAMPLES\\*.*");
  await page.keyboard.press("End");
}

async function run() {
  begin("boot FreeDOS from the page's diskette");
  await page.goto(`${origin}/`);
  await waitForScreen("Press Ctrl+Space");
  await waitForStatus("The page's diskette");

  begin("Ctrl+Space from the keyboard: the tree");
  await page.keyboard.down("Control");
  await page.keyboard.press("Space");
  await page.keyboard.up("Control");
  await waitForScreen("═ ZANTU ═");

  begin("End and Enter open A:\\SAMPLES\\, End goes to TODO.TXT");
  await openSamples();

  begin("Alt opens the file menu, Esc closes it");
  await tapAlt();
  await waitForScreen("set Attributes");
  await page.keyboard.press("Escape");
  await waitWithout("set Attributes");

  begin("Ins, a note typed, Esc keeps it on the diskette");
  await page.keyboard.press("Insert");
  await waitForScreen(noteWindow);
  await typeText(note);
  await waitForScreen(note.slice(0, 30));
  await page.keyboard.press("Escape");
  await waitUntil("the note on the diskette", () => diskHas(noteRecord));

  begin("the note in the preview: screenshot");
  await sleep(1000);
  await waitForScreen(note.slice(0, 30));
  await page.screenshot({ path: screenshot });

  begin("Esc twice: ZANTU goes away, the page saves the diskette");
  await page.keyboard.press("Escape");
  await waitWithout("A:\\SAMPLES\\*.*");
  await page.keyboard.press("Escape");
  await waitWithout("═ ZANTU ═");
  await waitForStatus("Diskette saved");

  begin("reload: the saved diskette boots");
  await page.reload();
  await waitForScreen("Press Ctrl+Space");
  await waitForStatus("Your diskette");

  begin("the Ctrl+Space button: the tree; the Alt button: its menu, Esc");
  await page.click('button[data-key="ctrl-space"]');
  await waitForScreen("═ ZANTU ═");
  await page.click('button[data-key="alt"]');
  await waitForScreen("reScan tree");
  await page.keyboard.press("Escape");
  await waitWithout("reScan tree");

  begin("the note still there");
  await openSamples();
  await waitForScreen(note.slice(0, 30));
  await page.screenshot({ path: path.join(outDir, "zantu-page-reloaded.png") });

  begin("the Esc button twice: ZANTU goes away");
  await page.click('button[data-key="esc"]');
  await waitWithout("A:\\SAMPLES\\*.*");
  await page.click('button[data-key="esc"]');
  await waitWithout("═ ZANTU ═");

  begin("Download diskette: ZANTU.IMG with the note");
  const downloaded = path.join(outDir, "ZANTU.IMG");
  fs.rmSync(downloaded, { force: true });
  const session = await page.createCDPSession();
  await session.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: outDir });
  await page.click("#download");
  await waitUntil("the downloaded diskette", () => fs.existsSync(downloaded) && fs.statSync(downloaded).size === disketteSize);
  if (!fs.readFileSync(downloaded).toString("latin1").includes(noteRecord)) {
    throw new Error("the downloaded diskette does not hold the note");
  }

  begin("Reset: the PC boots again from the diskette with the note");
  await page.click("#reset");
  await waitWithout("Press Ctrl+Space");
  await waitForScreen("Press Ctrl+Space");
  if (!(await diskHas(noteRecord))) throw new Error("the note went with the reset");

  begin("a second tab saves the diskette: the first one then refuses to overwrite it");
  const secondTab = await browser.newPage();
  await secondTab.goto(`${origin}/`);
  await waitForStatus("Your diskette", secondTab);
  await secondTab.click("#save");
  await waitForStatus("Diskette saved", secondTab);
  await page.bringToFront();
  await page.click("#save");
  await waitForStatus("Another tab");
  await secondTab.close();

  begin("New diskette: the page's own diskette boots, without the note");
  page.once("dialog", (dialog) => dialog.accept());
  await page.click("#fresh");
  await page.waitForNavigation();
  await waitForScreen("Press Ctrl+Space");
  await waitForStatus("The page's diskette");
  if (await diskHas(noteRecord)) throw new Error("the new diskette still holds the note");
  begin("done");
}

// A step that waits on a promise nothing will settle ends the event loop: that is a
// failure too, not a pass.
let finished = false;
process.on("beforeExit", () => {
  if (finished) return;
  console.log(`FAIL at "${step}": the test stopped there`);
  console.log(steps.join("\n"));
  process.exit(1);
});

let failed = false;
try {
  await run();
} catch (error) {
  failed = true;
  console.log(`FAIL at "${step}": ${error.message}`);
  console.log(`--- screen\n${await screenText().catch(() => "")}\n---`);
  await page.screenshot({ path: path.join(outDir, "zantu-page-failed.png") }).catch(() => {});
}
await browser.close();
server.close();
finished = true;

console.log(steps.join("\n"));
for (const fault of faults) console.log(`FAIL: ${fault}`);
if (failed || faults.length) process.exit(1);
console.log(`page test passed in ${seconds()} s; screenshot ${screenshot}`);
