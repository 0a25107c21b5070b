// Figures of the 64-key page against the fake shell: first render, a mode switch, a
// drag-and-drop binding, and the page's CPU share while the live readings poll every
// 100 ms. Long tasks (over 50 ms) are counted by the browser's own observer; the CPU share
// comes from the renderer's task time over wall time. A trace of the whole run is written
// to the output folder for a closer look.
import { test } from '../e2e/fixture'
import { KEYBOARD, connect } from '../e2e/devices'

test.use({ viewport: { width: 1200, height: 750 } })

test('keyboard page', async ({ page, shell, open, browser }, info) => {
  await page.addInitScript(() => {
    const w = window as unknown as { __long: number[] }
    w.__long = []
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) w.__long.push(e.duration)
    }).observe({ type: 'longtask', buffered: true })
  })
  await browser.startTracing(page, { path: info.outputPath('trace.json'), screenshots: false })
  const cdp = await page.context().newCDPSession(page)
  await cdp.send('Performance.enable')
  const taskTime = async () => {
    const { metrics } = await cdp.send('Performance.getMetrics')
    return metrics.find((m) => m.name === 'TaskDuration')!.value
  }
  const longTasks = () => page.evaluate(() => ((window as unknown as { __long?: number[] }).__long ?? []).splice(0))
  const figures: Record<string, string> = {}
  const time = async (name: string, work: () => Promise<void>) => {
    await longTasks()
    const t0 = Date.now()
    await work()
    const ms = Date.now() - t0
    const long = await longTasks()
    figures[name] =
      `${ms} ms, long tasks ${long.length}${long.length ? ` (max ${Math.max(...long).toFixed(0)} ms)` : ''}`
    console.log(`${name}: ${figures[name]}`)
  }

  await time('first render (open, connect, board shown)', () => connect(page, shell, open, KEYBOARD))
  await time('mode switch to key binding', async () => {
    await page.getByTestId('kb-modes').getByText('Key binding', { exact: true }).click()
    await page.locator('[data-option="A"]').waitFor()
  })
  await time('drag-and-drop binding', async () => {
    await page.locator('[data-option="Q"]').hover()
    await page.mouse.down()
    const box = (await page.locator('[data-board-key="30"]').boundingBox())!
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2, { steps: 8 })
    await page.mouse.up()
    await page.locator('[data-board-key="30"] [data-label="Q"]').waitFor()
  })
  /** The renderer's share of a core over `ms` of wall time. */
  const cpuShare = async (ms: number) => {
    const busy0 = await taskTime()
    const wall0 = Date.now()
    await page.waitForTimeout(ms)
    return ((await taskTime()) - busy0) / ((Date.now() - wall0) / 1000)
  }
  // The same page without reads (more settings: the timer ticks, nothing is asked).
  await page.getByTestId('kb-modes').getByText('More settings', { exact: true }).click()
  await page.waitForTimeout(1000)
  figures['idle, 5 s'] = `CPU ${((await cpuShare(5000)) * 100).toFixed(2)} % of a core`
  console.log(`idle, 5 s: ${figures['idle, 5 s']}`)
  // Readings that change on every read, as a keyboard in use gives them.
  let n = 0
  shell.on('get_debug_value_kb', () => {
    n++
    return Array.from({ length: 64 }, (_, i) => ({
      adc_value: 1800 + ((n * 7 + i) % 400),
      linear_value: 0,
      press_percentage: (n * 3 + i) % 100,
      key_state: (n + i) % 9 === 0 ? 0 : 1,
    }))
  })
  await page.getByTestId('kb-modes').getByText('Device debug', { exact: true }).click()
  await page.waitForTimeout(1000)
  await longTasks()
  const calls0 = shell.commands().filter((c) => c === 'get_debug_value_kb').length
  const share = await cpuShare(5000)
  const calls = shell.commands().filter((c) => c === 'get_debug_value_kb').length - calls0
  const long = await longTasks()
  figures['live readings, 5 s'] =
    `${calls} reads, CPU ${(share * 100).toFixed(2)} % of a core, long tasks ${long.length}`
  console.log(`live readings, 5 s: ${figures['live readings, 5 s']}`)
  await browser.stopTracing()
  await info.attach('figures', { body: JSON.stringify(figures, null, 2), contentType: 'application/json' })
})
