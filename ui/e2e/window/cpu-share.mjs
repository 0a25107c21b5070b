// Figures, not a test: the CPU share of the whole application over 10 s with a 4-key
// keypad connected in the developer live-readings view (polled every 50 ms), in the
// real window under Xvfb.
//
//   xvfb-run -a dbus-run-session -- node cpu-share.mjs PROGRAM [SECONDS]
//
// PROGRAM is kestrin-configurator-sim (the application over the simulated bus). The
// share counts user and system time of the program ("native side") and of all its
// descendants (the web engine's processes) from /proc, as a percentage of one core.
import { TICKS, cpuTicks, sleep, startSim } from './sim-window.mjs'

const [program, secondsArg] = process.argv.slice(2)
if (!program) {
  console.error('usage: node cpu-share.mjs PROGRAM [SECONDS]')
  process.exit(2)
}
const seconds = Number(secondsArg ?? 10)
const { child, send, until, close } = startSim(program)
const sample = () => cpuTicks(child.pid)

try {
  await until(
    `return document.querySelector('[data-test=pill]')?.textContent.trim() === 'Device not connected'`,
    'start-up',
  )
  await send({ plug: '4k', id: 'a' })
  await until(
    `const b = document.querySelector('[data-test=developer]'); if (!b) return false; b.click(); return true`,
    'listed',
  )
  await until(
    `const b = [...document.querySelectorAll('.n-dialog button')].find((e) => e.textContent.trim() === 'Confirm'); if (!b) return false; b.click(); return true`,
    'developer mode confirmed',
  )
  await until(
    `const b = [...document.querySelectorAll('button')].find((e) => e.textContent.trim() === 'Debug mode'); if (!b) return false; b.click(); return true`,
    'debug mode',
  )
  await until(`return document.querySelectorAll('[data-test=debug] tbody tr').length === 4`, 'live readings shown')
  await sleep(1000)
  const before = sample()
  const started = process.hrtime.bigint()
  await sleep(seconds * 1000)
  const after = sample()
  const elapsed = Number(process.hrtime.bigint() - started) / 1e9
  const share = (ticks) => ((100 * ticks) / TICKS / elapsed).toFixed(2)
  const wire = await send({ wire: 'a' })
  console.log(`over ${elapsed.toFixed(1)} s, ${after.processes} processes, ${wire.ok.length} reports to the keypad:`)
  console.log(`  native side (the program):  ${share(after.native - before.native)} % of one core`)
  console.log(`  everything (all processes): ${share(after.total - before.total)} % of one core`)
} finally {
  await close()
}
