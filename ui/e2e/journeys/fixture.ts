// A journey: the built page in Debian's chromium, served by the command harness,
// which runs the real dispatcher over simulated devices. Each journey has its own
// harness process (its own bus, store folder and window record).
import { test as base, expect, type Page } from '@playwright/test'
import { headerButton, pill } from '../page'
import { Harness, type HarnessOptions } from './harness'

export { expect, headerButton, pill }

const harnessBinary = process.env.KESTRIN_HARNESS ?? '../../../build/bin/kestrin-harness'
const pageDir = process.env.KESTRIN_PAGE_DIR ?? '../../../build/page'

type Fixtures = {
  harnessOptions: HarnessOptions
  harness: Harness
  /** Opens the served page and waits until its start-up has listed the devices. */
  open: () => Promise<void>
}

export const test = base.extend<Fixtures>({
  harnessOptions: [{}, { option: true }],
  harness: async ({ harnessOptions }, use, testInfo) => {
    const harness = await Harness.start(harnessBinary, pageDir, harnessOptions)
    try {
      await use(harness)
    } finally {
      if (testInfo.status !== testInfo.expectedStatus) {
        await harness.logs().then(
          (logs) =>
            testInfo.attach('harness-logs.json', {
              body: JSON.stringify(logs, null, 1),
              contentType: 'application/json',
            }),
          () => undefined,
        )
      }
      await harness.stop()
      if (testInfo.status !== testInfo.expectedStatus) {
        await testInfo.attach('harness.txt', { body: harness.record(), contentType: 'text/plain' })
      }
    }
  },
  open: async ({ page, harness }, use, testInfo) => {
    // The bridge's messages, kept with a failed journey.
    const frames: string[] = []
    const start = Date.now()
    page.on('pageerror', (e) => frames.push(`${since(start)} page error: ${e.message}`))
    page.on('websocket', (ws) => {
      ws.on('framesent', (f) => frames.push(`${since(start)} > ${String(f.payload)}`))
      ws.on('framereceived', (f) => frames.push(`${since(start)} < ${String(f.payload)}`))
      ws.on('close', () => frames.push(`${since(start)} closed`))
    })
    await use(async () => {
      await page.goto(harness.url)
      await expect(pill(page)).toHaveText(/\S/)
      // Start-up ends with the first device list; the window is shown by then.
      await expect.poll(async () => (await harness.window()).some(([op]) => op === 'show')).toBe(true)
    })
    if (testInfo.status !== testInfo.expectedStatus) {
      await testInfo.attach('bridge.txt', { body: frames.join('\n'), contentType: 'text/plain' })
    }
  },
})

/** The entries of the device list. */
export const devices = (page: Page) => page.locator('[data-test=device]')

/** Keeps in the page the paths of the entries of the last device list the native side
 *  answered, which `listedPaths` reads: the entries on the page show no path. Call it before
 *  `open()`. The bridge's socket hears each answer before the page does. */
export async function recordListedPaths(page: Page): Promise<void> {
  await page.addInitScript(() => {
    const seen = window as unknown as { __listedPaths: string[] | null }
    seen.__listedPaths = null
    const Socket = window.WebSocket
    class Recording extends Socket {
      constructor(url: string | URL, protocols?: string | string[]) {
        super(url, protocols)
        const lists = new Set<number>()
        const send = this.send.bind(this)
        this.send = (data) => {
          const call = JSON.parse(String(data)) as { id?: number; kind?: string; cmd?: string }
          if (call.kind === 'invoke' && call.cmd === 'device_list' && call.id !== undefined) lists.add(call.id)
          send(data)
        }
        this.addEventListener('message', (e) => {
          const answer = JSON.parse(String(e.data)) as { id?: number; ok?: unknown }
          if (answer.id === undefined || !lists.delete(answer.id) || !Array.isArray(answer.ok)) return
          seen.__listedPaths = (answer.ok as Array<{ path: number[] }>).map((d) => String.fromCharCode(...d.path))
        })
      }
    }
    window.WebSocket = Recording
  })
}

/** The paths of the last device list answered (`recordListedPaths`); null before the first. */
export const listedPaths = (page: Page) =>
  page.evaluate(() => (window as unknown as { __listedPaths: string[] | null }).__listedPaths)

/** Presses a dialog's button by its text. */
export async function answerDialog(page: Page, text: string): Promise<void> {
  await page.locator('.n-dialog').getByRole('button', { name: text, exact: true }).click()
}

/** Plugs a device, waits for its entry and connects it with the arrow button. */
export async function plugAndConnect(
  page: Page,
  harness: Harness,
  kind: '4k' | '3k' | 'kb',
  id = 'a',
  extra: Record<string, unknown> = {},
): Promise<void> {
  await harness.plug(kind, id, extra)
  await expect(devices(page)).toHaveCount(1)
  await devices(page).locator('[data-test=connect]').click()
  await expect(pill(page)).toHaveText(/^Device connected, firmware version: /, { timeout: 15_000 })
}

/** Sets a number field of the settings views and leaves it, so that the value is taken. */
export async function setNumber(page: Page, field: string, value: number): Promise<void> {
  const input = page.locator(`[data-field="${field}"] input`)
  await input.fill(String(value))
  await input.blur()
  await expect(input).toHaveValue(String(value))
}

/** Milliseconds since `start`. */
export const since = (start: number) => Date.now() - start
