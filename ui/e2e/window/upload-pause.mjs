// Figures, not a test: how long a page timer pauses in the real window while a
// 65,535-byte firmware image is uploaded to a simulated keypad bootloader, beside the same
// page idle, in one run.
//
//   xvfb-run -a dbus-run-session -- node upload-pause.mjs PROGRAM [IDLE_SECONDS]
//
// PROGRAM is kestrin-configurator-sim (the application over the simulated bus). A 16 ms
// interval timer in the page records the time between its ticks; the longest gap of each
// spell is printed, with the CPU time of the program and its web engine's processes.
// The browser's figure comes from ui/bench/upload.bench.ts.
import { readFileSync } from 'node:fs'
import { TICKS, cpuTicks, sleep, startSim } from './sim-window.mjs'

const [program, idleArg] = process.argv.slice(2)
if (!program) {
  console.error('usage: node upload-pause.mjs PROGRAM [IDLE_SECONDS]')
  process.exit(2)
}
const idleSeconds = Number(idleArg ?? 5)
const SIZE = 65_535
const { child, send, until: untilEvery, close } = startSim(program)
/** Runs `body` in the page until it answers true, trying every 50 ms. */
const until = (body, what, ms = 60_000) => untilEvery(body, what, ms, 50)

async function evaluate(body) {
  const answer = await send({ eval: body })
  if (!('ok' in answer)) throw new Error(`${body}: ${JSON.stringify(answer)}`)
  return answer.ok
}

const cpu = () => cpuTicks(child.pid)

const TIMER = `
  const w = window
  if (!w.__timer) {
    const timer = { phase: null, gaps: {} }
    w.__timer = timer
    let last = performance.now()
    setInterval(() => {
      const now = performance.now()
      if (timer.phase) (timer.gaps[timer.phase] ??= []).push(now - last)
      last = now
    }, 16)
  }
  return true`

const phase = (name) => evaluate(`window.__timer.phase = ${JSON.stringify(name)}; return true`)

async function spell(name, work) {
  const c0 = cpu()
  const t0 = Date.now()
  await phase(name)
  await work()
  await phase(null)
  const ms = Date.now() - t0
  const gaps = await evaluate(`return window.__timer.gaps[${JSON.stringify(name)}] ?? []`)
  const c1 = cpu()
  const share = (ticks) => ((100 * ticks) / TICKS / (ms / 1000)).toFixed(0)
  return (
    `${name}: ${ms} ms, ${gaps.length} ticks, longest pause ${Math.max(...gaps).toFixed(0)} ms, ` +
    `CPU ${share(c1.total - c0.total)} % of a core (native side ${share(c1.native - c0.native)} %)`
  )
}

try {
  await until(
    `return document.querySelector('[data-test=pill]')?.textContent.trim() === 'Device not connected'`,
    'start-up',
  )
  await evaluate(TIMER)
  await send({ plug: 'boot4k', id: 'boot' })
  await until(
    `const b = [...document.querySelectorAll('[data-test=action]')].find((e) => e.textContent.trim() === 'Continue update'); if (!b) return false; b.click(); return true`,
    'listed',
  )
  await until(`return !!document.querySelector('[data-test=iap] input[type=file]')`, 'upload view')
  const idle = await spell('idle', () => sleep(idleSeconds * 1000))
  const upload = await spell('upload', async () => {
    await evaluate(`
      const data = new Uint8Array(${SIZE})
      for (let i = 0; i < data.length; i++) data[i] = (i * 7 + 3) & 0xff
      data.set([0x73, 0x00, 0x10, 0x00], 0x34)
      const input = document.querySelector('[data-test=iap] input[type=file]')
      const files = new DataTransfer()
      files.items.add(new File([data], 'kestrin.bin', { type: 'application/octet-stream' }))
      input.files = files.files
      input.dispatchEvent(new Event('change', { bubbles: true }))
      return true`)
    await until(
      `return [...document.querySelectorAll('.n-message')].some((m) => m.textContent.includes('Firmware uploaded successfully'))`,
      'upload finished',
      300_000,
    )
  })
  const reports = (await send({ wire: 'boot' })).ok.length
  const load = readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')
  console.log(`load average ${load}; ${reports} reports to the bootloader`)
  console.log(idle)
  console.log(upload)
  const longest = (line) => Number(/longest pause (\d+)/.exec(line)[1])
  console.log(`ratio of the longest pauses, upload to idle: ${(longest(upload) / longest(idle)).toFixed(2)}`)
} finally {
  await close()
}
