// What the window figures share: the simulated-bus window started with its control lines
// on standard input and output, and the CPU time of its whole process tree from /proc.
import { spawn } from 'node:child_process'
import { readFileSync, readdirSync } from 'node:fs'
import { createInterface } from 'node:readline'

/** Clock ticks a second in /proc (USER_HZ on Linux). */
export const TICKS = 100

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms))

/** Starts PROGRAM (kestrin-configurator-sim); `send` writes one control line and resolves
 *  with its answer, `until` runs a script in the page until it answers true, `close` ends
 *  the window. */
export function startSim(program) {
  const child = spawn(program, [], { stdio: ['pipe', 'pipe', 'inherit'] })
  const waiting = []
  createInterface({ input: child.stdout }).on('line', (line) => waiting.shift()?.(JSON.parse(line)))
  const send = (request) =>
    new Promise((resolve) => {
      waiting.push(resolve)
      child.stdin.write(`${JSON.stringify(request)}\n`)
    })
  async function until(body, what, ms = 15_000, every = 100) {
    const end = Date.now() + ms
    while (Date.now() < end) {
      const answer = await send({ eval: body })
      if (answer.ok === true) return
      await sleep(every)
    }
    throw new Error(`never: ${what}`)
  }
  async function close() {
    await send({ close: true }).catch(() => undefined)
    child.stdin.end()
    setTimeout(() => child.kill(), 2000).unref()
  }
  return { child, send, until, close }
}

/** CPU ticks of the process `pid` ("native") and of its whole process tree ("total"). */
export function cpuTicks(pid) {
  const all = new Map()
  for (const name of readdirSync('/proc'))
    if (/^\d+$/.test(name)) {
      try {
        const text = readFileSync(`/proc/${name}/stat`, 'utf8')
        const f = text.slice(text.lastIndexOf(')') + 2).split(' ')
        all.set(Number(name), { ppid: Number(f[1]), ticks: Number(f[11]) + Number(f[12]) })
      } catch {
        // gone meanwhile
      }
    }
  const tree = new Set([pid])
  for (let grew = true; grew;) {
    grew = false
    for (const [p, s] of all)
      if (!tree.has(p) && tree.has(s.ppid)) {
        tree.add(p)
        grew = true
      }
  }
  let total = 0
  for (const p of tree) total += all.get(p)?.ticks ?? 0
  return { native: all.get(pid)?.ticks ?? 0, total, processes: tree.size }
}
