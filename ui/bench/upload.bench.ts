// Figures, not a test: how long a page timer pauses while a 65,535-byte firmware image is
// uploaded to a simulated keypad bootloader, beside the same page idle, in one run. The
// page is served by the command harness (the real dispatcher and bridge over a WebSocket):
//
//   cd ui && KESTRIN_HARNESS=../build/bin/kestrin-harness KESTRIN_PAGE_DIR=../build/page \
//     npx playwright test -c bench upload
//
// A 16 ms interval timer records the time between its ticks; the longest gap of each spell
// is printed, with the page's main-thread task time (the renderer's TaskDuration) over it.
// The real window's figure comes from e2e/window/upload-pause.mjs.
import { readFileSync } from 'node:fs'
import type { Page } from '@playwright/test'
import { test, expect, devices, pill } from '../e2e/journeys/fixture'

const IDLE_MS = 5000
const SIZE = 65_535

function firmware(length: number): Buffer {
  const data = Buffer.alloc(length)
  for (let i = 0; i < length; i++) data[i] = (i * 7 + 3) & 0xff
  data.set([0x73, 0x00, 0x10, 0x00], 0x34)
  return data
}

type Gaps = { phase: string | null; gaps: Record<string, number[]> }

/** Starts recording the gaps of a 16 ms timer under the phase the test names. */
const phase = (page: Page, name: string | null) =>
  page.evaluate((n) => {
    ;(window as unknown as { __timer: Gaps }).__timer.phase = n
  }, name)

const gapsOf = (page: Page, name: string) =>
  page.evaluate((n) => (window as unknown as { __timer: Gaps }).__timer.gaps[n] ?? [], name)

// The harness and the page come from a build tree, named by the two variables above.
test.skip(!process.env.KESTRIN_HARNESS || !process.env.KESTRIN_PAGE_DIR, 'needs KESTRIN_HARNESS and KESTRIN_PAGE_DIR')

test('a page timer during a 65,535-byte upload beside the page idle', async ({ page, harness, open }, info) => {
  test.setTimeout(300_000)
  await page.addInitScript(() => {
    const timer: Gaps = { phase: null, gaps: {} }
    ;(window as unknown as { __timer: Gaps }).__timer = timer
    let last = performance.now()
    setInterval(() => {
      const now = performance.now()
      if (timer.phase) (timer.gaps[timer.phase] ??= []).push(now - last)
      last = now
    }, 16)
  })
  const cdp = await page.context().newCDPSession(page)
  await cdp.send('Performance.enable')
  const taskTime = async () => {
    const { metrics } = await cdp.send('Performance.getMetrics')
    return metrics.find((m) => m.name === 'TaskDuration')!.value * 1000
  }

  await open()
  await harness.plug('boot4k', 'boot')
  await devices(page).getByRole('button', { name: 'Continue update' }).click()
  await expect(pill(page)).toHaveText('Firmware Update Mode')

  const spell = async (name: string, work: () => Promise<void>) => {
    const task0 = await taskTime()
    const t0 = Date.now()
    await phase(page, name)
    await work()
    await phase(page, null)
    const ms = Date.now() - t0
    const task = (await taskTime()) - task0
    const gaps = await gapsOf(page, name)
    return { ms, task, ticks: gaps.length, longest: Math.max(...gaps) }
  }

  const idle = await spell('idle', () => page.waitForTimeout(IDLE_MS))
  const upload = await spell('upload', async () => {
    await page
      .locator('[data-test=iap] input[type=file]')
      .setInputFiles({ name: 'kestrin.bin', mimeType: 'application/octet-stream', buffer: firmware(SIZE) })
    await expect(page.getByText('Firmware uploaded successfully, device restarted')).toBeVisible({ timeout: 120_000 })
  })
  const events = (await harness.wire('boot')).length
  let load = ''
  try {
    load = readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')
  } catch {
    load = 'unknown'
  }
  const line = (name: string, s: typeof idle) =>
    `${name}: ${s.ms} ms, ${s.ticks} ticks, longest pause ${s.longest.toFixed(0)} ms, page task time ${s.task.toFixed(0)} ms`
  const lines = [
    `load average ${load}; ${events} reports to the bootloader`,
    line('idle', idle),
    line('upload', upload),
    `ratio of the longest pauses, upload to idle: ${(upload.longest / idle.longest).toFixed(2)}`,
  ]
  for (const l of lines) console.log(l)
  await info.attach('figures.txt', { body: lines.join('\n'), contentType: 'text/plain' })
})
