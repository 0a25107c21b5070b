// The built page in chromium, talking to a fake shell that runs on the test
// side. The fake stands in for the window's door object (post, listen,
// receive, all with JSON texts), so the page uses its real window carrier.
import { readFileSync } from 'node:fs'
import { extname, join, resolve } from 'node:path'
import { test as base, expect, type Page } from '@playwright/test'
import { FakeShell } from '../tests/support/fake'

export { expect }
export const ORIGIN = 'http://kestrin.test'
const pageDir = resolve(process.env.KESTRIN_PAGE_DIR ?? 'dist')
const TYPES: Record<string, string> = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.ico': 'image/x-icon',
}

export const START = new Date('2026-01-01T00:00:00Z')

export const FIRMWARE = { Kestrin: '0.1.1', 'Kestrin SE v2': '0.1.1', Zendra: '0.1.2' }

/** Answers of the start-up commands: no update, light theme, no device. */
export function scriptStartup(shell: FakeShell): FakeShell {
  return shell.onAll({
    get_latest_version: [],
    check_update: false,
    get_theme: 'light',
    get_firmware_4k_version: FIRMWARE.Kestrin,
    get_firmware_3k_version: FIRMWARE['Kestrin SE v2'],
    get_firmware_kb_version: FIRMWARE.Zendra,
    refresh_devices: false,
    device_list: [],
  })
}

async function attach(page: Page, shell: FakeShell): Promise<void> {
  await page.exposeFunction('__fakeShellPost', (text: string) => shell.handle(JSON.parse(text)))
  shell.deliver = (message) => {
    page
      .evaluate(
        (text) =>
          (window as unknown as { __kestrinBridge: { receive(t: string): void } }).__kestrinBridge.receive(text),
        JSON.stringify(message),
      )
      .catch(() => {})
  }
  await page.addInitScript(() => {
    const w = window as unknown as Record<string, unknown>
    const listeners = new Set<(text: string) => void>()
    w.__kestrinBridge = Object.freeze({
      post: (text: string) => (w.__fakeShellPost as (t: string) => void)(String(text)),
      listen: (fn: (text: string) => void) => {
        listeners.add(fn)
        return () => listeners.delete(fn)
      },
      receive: (text: string) => {
        for (const fn of [...listeners]) fn(text)
      },
    })
  })
  await page.route(`${ORIGIN}/**`, (route) => {
    const path = new URL(route.request().url()).pathname
    const file = join(pageDir, path === '/' ? 'index.html' : path)
    try {
      route.fulfill({ body: readFileSync(file), contentType: TYPES[extname(file)] ?? 'application/octet-stream' })
    } catch {
      route.fulfill({ status: 404, body: '' })
    }
  })
}

type Fixtures = {
  shell: FakeShell
  /** Installs the clock, opens the page and waits for the start-up to finish. */
  open: (options?: { wait?: boolean }) => Promise<void>
}

export const test = base.extend<Fixtures>({
  shell: async ({ page }, use) => {
    // Any error the page logs or throws fails the test, once the test itself has passed.
    const errors: string[] = []
    page.on('pageerror', (e) => errors.push(`page error: ${e.message}`))
    page.on('console', (m) => {
      if (m.type() === 'error') errors.push(`console: ${m.text()}`)
    })
    const shell = scriptStartup(new FakeShell())
    await attach(page, shell)
    await use(shell)
    expect(errors, 'errors on the page').toEqual([])
  },
  open: async ({ page, shell }, use) => {
    await use(async ({ wait = true } = {}) => {
      // Page time stands still unless a test moves it. The clock runs from its install
      // until the pause and cannot be paused at a time it has passed, so it starts a
      // minute early: a loaded machine may take more than a second between the two calls.
      await page.clock.install({ time: new Date(START.getTime() - 60_000) })
      await page.clock.pauseAt(new Date(START.getTime() + 1000))
      await page.goto(`${ORIGIN}/index.html`)
      if (wait) await expect.poll(() => shell.commands().includes('get_firmware_kb_version')).toBe(true)
    })
  },
})

/** Waits until the fake has recorded the command this many times (in all). */
export async function called(shell: FakeShell, cmd: string, times = 1): Promise<void> {
  await expect.poll(() => shell.commands().filter((c) => c === cmd).length).toBeGreaterThanOrEqual(times)
}

/** How often the command was called. */
export const count = (shell: FakeShell, cmd: string) => shell.commands().filter((c) => c === cmd).length

export { pill } from './page'

/** Moves page time in small steps until no dialog or modal is left (their animations run on frames). */
export async function settleOverlays(page: Page): Promise<void> {
  for (let i = 0; i < 20; i++) {
    if ((await page.locator('.n-modal-mask, .n-dialog, .n-modal').count()) === 0) return
    await page.clock.runFor(50)
  }
  await expect(page.locator('.n-modal-mask, .n-dialog, .n-modal')).toHaveCount(0)
}

/** Presses "Continue update" of the device waiting in its bootloader and moves page time in
 *  small steps until the upload view shows. The page waits a moment on its own clock once
 *  the device is connected; that wait starts only when the connect's answer has come back,
 *  which a loaded machine can take longer to deliver than a single step of time. */
export async function continueUpdate(page: Page): Promise<void> {
  await page.locator('[data-test=action]').click()
  const view = page.locator('[data-test=iap]')
  await expect
    .poll(
      async () => {
        await page.clock.runFor(50)
        return view.count()
      },
      { intervals: [20] },
    )
    .toBe(1)
}

/** Presses a dialog's button by its text; the dialog is gone when this returns. */
export async function answerDialog(page: Page, text: string): Promise<void> {
  await page.locator('.n-dialog').getByRole('button', { name: text, exact: true }).click()
  await settleOverlays(page)
}
