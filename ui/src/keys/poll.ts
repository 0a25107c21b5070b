/** Timer functions, injectable for tests. */
export interface Clock {
  setInterval(fn: () => void, ms: number): unknown
  clearInterval(handle: unknown): void
}

export const window_clock: Clock = {
  setInterval: (fn, ms) => setInterval(fn, ms),
  clearInterval: (h) => clearInterval(h as ReturnType<typeof setInterval>),
}

export interface PollOptions {
  clock?: Clock
  interval: number
  /** Whether this tick should read; a false answer skips the tick. */
  should_read?: () => boolean
  /** Whether the poll still belongs to the connection it started on; false stops it. */
  alive?: () => boolean
}

/**
 * A repeating read that keeps at most one request in flight: a tick that finds the last
 * read still running is skipped. The body answers true to stop the poll. A failure stops
 * the poll and reaches `on_error` only while the poll is alive, so an answer that arrives
 * after its connection ended can never end another one.
 */
export class Poll {
  private handle: unknown = null
  private busy = false
  private readonly clock: Clock

  constructor(
    private readonly opts: PollOptions,
    private readonly body: () => Promise<boolean | void>,
    private readonly on_error: (e: unknown) => void,
  ) {
    this.clock = opts.clock ?? window_clock
  }

  get running(): boolean {
    return this.handle !== null
  }

  get in_flight(): boolean {
    return this.busy
  }

  start(): void {
    if (this.handle !== null) return
    this.handle = this.clock.setInterval(() => void this.tick(), this.opts.interval)
  }

  stop(): void {
    if (this.handle === null) return
    this.clock.clearInterval(this.handle)
    this.handle = null
  }

  private alive(): boolean {
    return this.opts.alive ? this.opts.alive() : true
  }

  private async tick(): Promise<void> {
    if (this.busy) return
    if (!this.alive()) return this.stop()
    if (this.opts.should_read && !this.opts.should_read()) return
    this.busy = true
    try {
      const done = await this.body()
      if (done === true || !this.alive()) this.stop()
    } catch (e) {
      const alive = this.alive() && this.handle !== null
      this.stop()
      if (alive) this.on_error(e)
    } finally {
      this.busy = false
    }
  }
}
