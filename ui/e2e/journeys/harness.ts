// The command harness serving the built page: one process per journey, over the
// simulated HID bus. Its standard input takes control lines (plug, unplug, fault,
// wire, window, ...), answered one line each, in order, while a browser uses the page.
import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process'
import { createInterface } from 'node:readline'

export type Answer = { ok?: unknown; err?: unknown; seq: number }

/** The reply read limit the journeys give the harness unless they say otherwise. */
export const READ_LIMIT_MS = 300
/** The ping's own limit, which the harness does not shorten. */
const PING_LIMIT_MS = 1000
/**
 * The longest a device may take to answer a request (twice the longer of the two limits):
 * a reply given up for stays expected that long after its request, and nothing else is
 * written to the device until it has come or that time has passed.
 */
export function replyLifetimeMs(readLimitMs = READ_LIMIT_MS): number {
  return 2 * Math.max(readLimitMs, PING_LIMIT_MS)
}

export interface HarnessOptions {
  /** The drivers' and the bootloader's reply read limit, shortened so that a silent device fails fast. */
  readLimitMs?: number
  /** Extra command-line options. */
  args?: string[]
}

export class Harness {
  readonly url: string
  private readonly child: ChildProcessWithoutNullStreams
  private readonly waiting: Array<{ resolve: (a: Answer) => void; reject: (e: Error) => void; line: string }> = []
  private readonly transcript: string[] = []
  private stderr = ''
  private ended = false

  private constructor(child: ChildProcessWithoutNullStreams, url: string, lines: AsyncIterableIterator<string>) {
    this.child = child
    this.url = url
    void this.pump(lines)
  }

  /** Starts the harness serving `pageDir` and waits for its first line. */
  static async start(binary: string, pageDir: string, options: HarnessOptions = {}): Promise<Harness> {
    const args = [
      '--serve',
      pageDir,
      '--read-limit-ms',
      String(options.readLimitMs ?? READ_LIMIT_MS),
      ...(options.args ?? []),
    ]
    const child = spawn(binary, args, { stdio: ['pipe', 'pipe', 'pipe'] })
    let stderr = ''
    child.stderr.setEncoding('utf8')
    child.stderr.on('data', (d: string) => (stderr += d))
    const lines = createInterface({ input: child.stdout })[Symbol.asyncIterator]()
    const first = await lines.next()
    if (first.done) throw new Error(`the harness ended before serving: ${stderr}`)
    const { serving } = JSON.parse(first.value) as { serving?: string }
    if (!serving) throw new Error(`unexpected first line of the harness: ${first.value}`)
    const harness = new Harness(child, serving, lines)
    harness.transcript.push(`< ${first.value}`)
    child.stderr.removeAllListeners('data')
    harness.stderr = stderr
    child.stderr.on('data', (d: string) => (harness.stderr += d))
    return harness
  }

  private async pump(lines: AsyncIterableIterator<string>): Promise<void> {
    for await (const line of lines) {
      this.transcript.push(`< ${line}`)
      const next = this.waiting.shift()
      if (next) next.resolve(JSON.parse(line) as Answer)
    }
    this.ended = true
    for (const w of this.waiting.splice(0)) w.reject(new Error(`the harness ended before answering ${w.line}`))
  }

  /** Sends one line and resolves with its answer line. */
  send(request: Record<string, unknown>): Promise<Answer> {
    const line = JSON.stringify(request)
    if (this.ended) return Promise.reject(new Error(`the harness has ended; cannot send ${line}`))
    this.transcript.push(`> ${line}`)
    return new Promise((resolve, reject) => {
      this.waiting.push({ resolve, reject, line })
      this.child.stdin.write(`${line}\n`)
    })
  }

  /** Sends one line whose answer must be ok, and resolves with its value. */
  async ok<T = unknown>(request: Record<string, unknown>): Promise<T> {
    const answer = await this.send(request)
    if (!('ok' in answer)) throw new Error(`${JSON.stringify(request)} answered ${JSON.stringify(answer)}`)
    return answer.ok as T
  }

  plug(kind: '4k' | '3k' | 'kb' | 'boot4k' | 'bootkb' | 'other', id: string, extra: Record<string, unknown> = {}) {
    return this.ok<string>({ plug: kind, id, ...extra })
  }
  unplug(id: string) {
    return this.ok({ unplug: id })
  }
  /** `at`, for "disconnect": the n-th report from now on fails and the device leaves (1, the next). */
  fault(id: string, mode: 'silent' | 'disconnect' | 'bad_id' | 'reject' | 'none', at?: number) {
    return this.ok({ fault: id, mode, ...(at === undefined ? {} : { at }) })
  }
  /** The 65-byte output reports the device received since the last call, as hex. */
  wire(id: string) {
    return this.ok<string[]>({ wire: id })
  }
  /** The window operations since the last call, e.g. [["setSize", 800, 600], ["show"]]. */
  window() {
    return this.ok<Array<[string, ...number[]]>>({ window: true })
  }
  dialog(answer: unknown) {
    return this.ok({ dialog: answer })
  }
  dialogs() {
    return this.ok<unknown[]>({ dialogs: true })
  }
  logs() {
    return this.ok<Array<[string, string, string]>>({ logs: true })
  }

  /** Everything said on standard input and output, and standard error: kept with a failed journey. */
  record(): string {
    const end = this.child.exitCode ?? this.child.signalCode
    return `${this.transcript.join('\n')}\n--- exit: ${end ?? 'running'} ---\n--- standard error ---\n${this.stderr}`
  }

  /** Ends standard input; the harness ends with it. */
  async stop(): Promise<void> {
    if (this.child.exitCode !== null || this.child.signalCode !== null) return
    const exited = new Promise<void>((resolve) => this.child.once('exit', () => resolve()))
    this.child.stdin.end()
    const timer = setTimeout(() => this.child.kill('SIGKILL'), 3000)
    await exited
    clearTimeout(timer)
  }
}
