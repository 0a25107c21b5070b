// The real window: kestrin-configurator-sim (the application's shell and page over the
// simulated HID bus) started by WebKitWebDriver, driven through selenium-webdriver.
// The program's standard input and output carry the harness's control lines; since
// the driver starts the program, they run through two named pipes.
import { spawn, execFileSync } from 'node:child_process'
import { createReadStream, createWriteStream, mkdtempSync, writeFileSync, chmodSync, rmSync } from 'node:fs'
import { createServer } from 'node:net'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { createInterface } from 'node:readline'
import { Builder, By, until } from 'selenium-webdriver'

const freePort = () =>
  new Promise((resolve, reject) => {
    const server = createServer()
    server.once('error', reject)
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address()
      server.close(() => resolve(port))
    })
  })

const sleep = (ms) => new Promise((r) => setTimeout(r, ms))
// A step's wait, as long as a browser test's: room for a loaded machine.
export const STEP = 20_000

export class WindowApp {
  /** Starts the driver and, through it, the program with `args` (harness options). */
  static async start({ app, driverBinary = 'WebKitWebDriver', args = [] }) {
    const w = new WindowApp()
    w.dir = mkdtempSync(join(tmpdir(), 'kestrin-window-'))
    const input = join(w.dir, 'in')
    const output = join(w.dir, 'out')
    execFileSync('mkfifo', [input, output])
    const wrapper = join(w.dir, 'app.sh')
    writeFileSync(wrapper, `#!/bin/sh\nexec '${app}' "$@" <'${input}' >'${output}'\n`)
    chmodSync(wrapper, 0o755)

    const port = await freePort()
    w.driverProcess = spawn(driverBinary, [`--port=${port}`, '--host=127.0.0.1'], { stdio: ['ignore', 'pipe', 'pipe'] })
    w.driverLog = ''
    w.driverProcess.stdout.on('data', (d) => (w.driverLog += d))
    w.driverProcess.stderr.on('data', (d) => (w.driverLog += d))
    const server = `http://127.0.0.1:${port}`
    for (let i = 0; ; i++) {
      try {
        if ((await fetch(`${server}/status`)).ok) break
      } catch {
        if (i > 400) throw new Error(`WebKitWebDriver did not start: ${w.driverLog}`)
        await sleep(50)
      }
    }

    // Both pipe ends open once the program has opened the others.
    w.lines = []
    w.waiting = []
    w.transcript = []
    const opened = Promise.all([
      new Promise((resolve) => {
        w.stdin = createWriteStream(input)
        w.stdin.once('open', resolve)
      }),
      new Promise((resolve) => {
        const stream = createReadStream(output)
        w.stdout = stream
        stream.once('open', resolve)
        createInterface({ input: stream }).on('line', (line) => {
          w.transcript.push(`< ${line}`)
          const next = w.waiting.shift()
          if (next) next(JSON.parse(line))
        })
      }),
    ])
    const capabilities = {
      browserName: 'kestrin-configurator-sim',
      'webkitgtk:browserOptions': { binary: wrapper, args: ['--automation', ...args] },
    }
    w.driver = await new Builder().usingServer(server).withCapabilities(capabilities).build()
    await opened
    return w
  }

  /** One control line and its answer. */
  send(request) {
    const line = JSON.stringify(request)
    this.transcript.push(`> ${line}`)
    return new Promise((resolve) => {
      this.waiting.push(resolve)
      this.stdin.write(`${line}\n`)
    })
  }
  async ok(request) {
    const answer = await this.send(request)
    if (!('ok' in answer)) throw new Error(`${JSON.stringify(request)} answered ${JSON.stringify(answer)}`)
    return answer.ok
  }

  /** The element matching `css`, once it is shown. */
  async shown(css, timeout = STEP) {
    const element = await this.driver.wait(until.elementLocated(By.css(css)), timeout, `no ${css}`)
    await this.driver.wait(until.elementIsVisible(element), timeout, `${css} not shown`)
    return element
  }

  /**
   * Clicks the element matching `css`: a WebDriver click where the driver can make one,
   * else the element's own click() in the page.
   */
  async click(css, timeout = STEP) {
    const element = await this.shown(css, timeout)
    try {
      await element.click()
    } catch (e) {
      if (e?.name !== 'UnsupportedOperationError') throw e
      await this.driver.executeScript('arguments[0].click()', element)
    }
  }

  /** Clicks the header bar's button labelled `label`. */
  async headerButton(label, timeout = STEP) {
    const find = `return [...document.querySelectorAll('.n-layout-header button')].find((b) => b.textContent.trim() === arguments[0]) ?? null`
    const button = await this.driver.wait(
      async () => this.driver.executeScript(find, label),
      timeout,
      `no button ${label}`,
    )
    try {
      await button.click()
    } catch (e) {
      if (e?.name !== 'UnsupportedOperationError') throw e
      await this.driver.executeScript('arguments[0].click()', button)
    }
  }

  /**
   * Puts `text` into the input matching `css` in place of its value, then leaves it:
   * WebDriver key strokes where the driver can make them, else the input events in the page.
   */
  async type(css, text, timeout = STEP) {
    const element = await this.shown(css, timeout)
    try {
      await element.clear()
      await element.sendKeys(text)
    } catch (e) {
      if (e?.name !== 'UnsupportedOperationError') throw e
      await this.driver.executeScript(
        `const input = arguments[0]
        input.focus()
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, arguments[1])
        input.dispatchEvent(new Event('input', { bubbles: true }))
        input.dispatchEvent(new Event('change', { bubbles: true }))`,
        element,
        text,
      )
    }
    await this.driver.executeScript('arguments[0].blur()', element)
  }

  /** Waits until the element's text is `text` (or matches it). */
  async text(css, text, timeout = STEP) {
    const element = await this.shown(css, timeout)
    const matches = (t) => (text instanceof RegExp ? text.test(t) : t === text)
    await this.driver.wait(async () => matches((await element.getText()).trim()), timeout, `${css} never read ${text}`)
  }

  /** The web view's picture, as WebDriver takes it. */
  async screenshot(path) {
    writeFileSync(path, Buffer.from(await this.driver.takeScreenshot(), 'base64'))
  }

  /** The window as the X server shows it (it sits at the origin: Xvfb has no window manager). */
  async screenshotX(path, width, height) {
    execFileSync('import', ['-window', 'root', '-crop', `${width}x${height}+0+0`, '+repage', path])
  }

  record() {
    return `${this.transcript.join('\n')}\n--- driver ---\n${this.driverLog}`
  }

  /** Closes the window (the program ends with it), ends the session and the driver. */
  async stop() {
    const within = (promise, ms) => Promise.race([promise.catch(() => undefined), sleep(ms)])
    await within(this.send({ close: true }), 2000)
    if (this.driver) await within(this.driver.quit(), 5000)
    this.stdin?.destroy()
    this.stdout?.destroy()
    this.driverProcess?.kill()
    rmSync(this.dir, { recursive: true, force: true })
  }
}
