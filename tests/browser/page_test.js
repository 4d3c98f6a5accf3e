// The dialogue page in a real browser: a demo game's dialogue drawn with --graph, opened in
// headless Chromium, clicked and searched as a mod author would.
//   node page_test.js KAVIX MKGAME WORKDIR [--picture PNG]
// Exits 77 (skipped) where there is no Chromium or no puppeteer-core.
'use strict';
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');

const SKIP = 77;
const [kavix, mkgame, work] = process.argv.slice(2, 5).map((p) => path.resolve(p));
const pictureAt = process.argv.indexOf('--picture');
const picture = pictureAt > 0 ? path.resolve(process.argv[pictureAt + 1]) : null;

function skip(why) {
  console.log('SKIPPED: ' + why);
  process.exit(SKIP);
}
function fail(why) {
  console.error('FAILED: ' + why);
  process.exit(1);
}
function check(ok, why) {
  if (!ok) fail(why);
}

function findChromium() {
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    for (const dir of (process.env.PATH || '').split(path.delimiter)) {
      const file = path.join(dir, name);
      try {
        fs.accessSync(file, fs.constants.X_OK);
        return file;
      } catch (e) { /* not here */ }
    }
  }
  return null;
}

let puppeteer;
try {
  puppeteer = require('puppeteer-core');
} catch (e) {
  skip('puppeteer-core is not installed (npm ci in tests/browser installs it)');
}
const chromium = findChromium();
if (!chromium) skip('no chromium on PATH (Debian: apt-get install chromium)');

// States of the D text that kavix emits for the same dialogue: number, SAY comment, trigger.
function statesOfD(text) {
  const states = [];
  const re = /^IF (?:WEIGHT #\d+ (?:\/\*[^]*?\*\/\s*)?)?~([^~]*)~ THEN BEGIN (\d+)[^\n]*\n\s*SAY #\d+ \/\* ~([^~]*)~/gm;
  let m;
  while ((m = re.exec(text)) !== null) states.push({ n: Number(m[2]), trigger: m[1], say: m[3] });
  return states;
}

(async () => {
  fs.rmSync(work, { recursive: true, force: true });
  fs.mkdirSync(path.join(work, 'out'), { recursive: true });
  const game = path.join(work, 'game');
  execFileSync(mkgame, ['--out', game], { stdio: 'ignore' });
  execFileSync(kavix, ['DLG00001.DLG', '--graph', 'DLG00001.DLG', '--out', '../out'], { cwd: game, stdio: 'ignore' });
  const out = path.join(work, 'out');
  const d = statesOfD(fs.readFileSync(path.join(out, 'DLG00001.D'), 'latin1'));
  check(d.length > 5, 'the D file has only ' + d.length + ' states');

  const browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'],
  });
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1400, height: 900 });
    const errors = [];
    page.on('console', (msg) => { if (msg.type() === 'error') errors.push(msg.text()); });
    page.on('pageerror', (e) => errors.push(String(e)));
    const requests = [];
    page.on('request', (r) => { if (!r.url().startsWith('file:')) requests.push(r.url()); });
    await page.goto('file://' + path.join(out, 'DLG00001.html'), { waitUntil: 'load' });

    // One SVG node per state, with the ids of the page.
    const ids = await page.$$eval('svg g.node', (gs) => gs.map((g) => g.id));
    const stateIds = ids.filter((id) => /^DLG00001_s\d+$/.test(id)).sort();
    const expected = d.map((s) => 'DLG00001_s' + s.n).sort();
    check(JSON.stringify(stateIds) === JSON.stringify(expected),
      'state nodes ' + stateIds.join(' ') + ' are not the states of the D file ' + expected.join(' '));

    // A click on a state shows its text and its D text in the panel.
    const chosen = d.find((s) => s.trigger === '' && s.say.length > 20) || d[1];
    const id = 'DLG00001_s' + chosen.n;
    await page.evaluate((i) => document.getElementById(i).scrollIntoView(), id);
    await page.click('#' + id);
    const panel = await page.$eval('#panel', (p) => p.textContent);
    check(panel.includes('state ' + chosen.n), 'the panel does not name state ' + chosen.n + ': ' + panel);
    check(panel.includes(chosen.say), 'the panel lacks the text "' + chosen.say + '": ' + panel);
    check(panel.includes('THEN BEGIN ' + chosen.n), 'the panel lacks the D text of state ' + chosen.n);
    check(await page.$eval('#' + id, (g) => g.classList.contains('selected')), 'the clicked state is not marked');

    // The search box marks the states whose text has the word, and only those.
    const word = chosen.say.split(/\s+/).find((w) => w.length > 5) || chosen.say.split(/\s+/)[0];
    await page.type('#search', word.toUpperCase());
    const marked = (await page.$$eval('svg g.node.match', (gs) => gs.map((g) => g.id))).sort();
    const lower = word.toLowerCase();
    const matching = d.filter((s) => (s.say + ' ' + s.trigger).toLowerCase().includes(lower))
      .map((s) => 'DLG00001_s' + s.n).sort();
    check(marked.includes(id), 'searching "' + word + '" does not mark ' + id);
    check(JSON.stringify(marked) === JSON.stringify(matching),
      'searching "' + word + '" marks ' + marked.join(' ') + ', not ' + matching.join(' '));
    const found = await page.$eval('#found', (f) => f.textContent);
    check(found.startsWith(String(matching.length) + ' state'), 'the count says "' + found + '"');

    check(errors.length === 0, 'the page logged errors: ' + errors.join('; '));
    check(requests.length === 0, 'the page fetched ' + requests.join(' '));

    // The README's picture: the SVG file itself, at half its size.
    if (picture) {
      const view = await browser.newPage();
      await view.goto('file://' + path.join(out, 'DLG00001.svg'), { waitUntil: 'load' });
      const box = await view.$eval('svg', (s) => { const r = s.getBoundingClientRect(); return [r.width, r.height]; });
      await view.setViewport({ width: Math.ceil(box[0]), height: Math.ceil(box[1]), deviceScaleFactor: 0.5 });
      await view.screenshot({ path: picture, fullPage: true });
      console.log('picture: ' + picture);
    }
    console.log('1 passed, 0 failed: ' + stateIds.length + ' state nodes, state ' + chosen.n +
      ' shown, "' + word + '" marks ' + marked.length);
  } finally {
    await browser.close();
  }
})().catch((e) => fail(e.stack || String(e)));
