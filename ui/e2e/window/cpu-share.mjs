// Figures, not a test: the CPU share of the whole application over 10 s with a 4-key
// keypad connected in the developer live-readings view (polled every 50 ms), in the
// real window under Xvfb.
//
//   xvfb-run -a dbus-run-session -- node cpu-share.mjs PROGRAM [SECONDS]
//
// PROGRAM is kestrin-configurator-sim (the application over the simulated bus). The
// share counts user and system time of the program ("native side") and of all its
// descendants (the web engine's processes) from /proc, as a percentage of one core.
import { spawn } from 'node:child_process'
import { readFileSync, readdirSync } from 'node:fs'
import { createInterface } from 'node:readline'

const [program, secondsArg] = process.argv.slice(2)
if (!program) {
  console.error('usage: node cpu-share.mjs PROGRAM [SECONDS]')
  process.exit(2)
}
const seconds = Number(secondsArg ?? 10)
const TICKS = 100 // USER_HZ on Linux

const child = spawn(program, [], { stdio: ['pipe', 'pipe', 'inherit'] })
const waiting = []
createInterface({ input: child.stdout }).on('line', (line) => waiting.shift()?.(JSON.parse(line)))
const send = (request) =>
  new Promise((resolve) => {
    waiting.push(resolve)
    child.stdin.write(`${JSON.stringify(request)}\n`)
  })
const sleep = (ms) => new Promise((r) => setTimeout(r, ms))

/** Runs `body` in the page until it answers true. */
async function until(body, what, ms = 15_000) {
  const end = Date.now() + ms
  while (Date.now() < end) {
    const answer = await send({ eval: body })
    if (answer.ok === true) return
    await sleep(100)
  }
  throw new Error(`never: ${what}`)
}

function stat(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, 'utf8')
    const fields = text.slice(text.lastIndexOf(')') + 2).split(' ')
    return { ppid: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]) }
  } catch {
    return undefined
  }
}

/** CPU ticks of the program and of its whole process tree. */
function sample() {
  const all = new Map()
  for (const name of readdirSync('/proc'))
    if (/^\d+$/.test(name)) {
      const s = stat(Number(name))
      if (s) all.set(Number(name), s)
    }
  const tree = new Set([child.pid])
  for (let grew = true; grew;) {
    grew = false
    for (const [pid, s] of all) {
      if (!tree.has(pid) && tree.has(s.ppid)) {
        tree.add(pid)
        grew = true
      }
    }
  }
  let total = 0
  for (const pid of tree) total += all.get(pid)?.ticks ?? 0
  return { native: all.get(child.pid)?.ticks ?? 0, total, processes: tree.size }
}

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
  await send({ close: true }).catch(() => undefined)
  child.stdin.end()
  setTimeout(() => child.kill(), 2000).unref()
}
