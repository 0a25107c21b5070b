/**
 * Upload progress in percent: programming (phase 1) fills the bar to 89 %,
 * verifying (phase 2) takes it to 100 %; any other phase counts as 0.
 */
export function uploadPercent(total: number, done: number, phase: number): number {
  let y = 0
  if (phase === 1) y = done / (total * 1.125)
  else if (phase === 2) y = (done / 8 + total) / (total * 1.125)
  return Math.ceil(100 * y)
}

/** Calls `run` at the next frame; where no frame comes (a hidden window draws none), after
 *  `FRAME_FALLBACK_MS` at the latest. */
export type Frame = (run: () => void) => void

export const FRAME_FALLBACK_MS = 1000

export const nextFrame: Frame = (run) => {
  let done = false
  const once = () => {
    if (done) return
    done = true
    cancelAnimationFrame(frame)
    clearTimeout(timer)
    run()
  }
  const frame = requestAnimationFrame(once)
  const timer = setTimeout(once, FRAME_FALLBACK_MS)
}

export interface FrameBar {
  /** A new value of the bar; the bar never moves back. */
  report(percent: number): void
  /** Resolves once the highest value reported has been on screen for a frame. */
  shown(): Promise<void>
  /** Stops: no later frame changes the bar. */
  stop(): void
}

/**
 * The upload's bar, redrawn at most once a frame however fast the reports come (the
 * bootloader reports every 60 bytes, about once a millisecond). `show` is called at a
 * frame with the value to draw. A frame never skips past one of the `stops` (the ends of
 * programming and of verifying): each is drawn in a frame of its own.
 */
export function frameBar(show: (percent: number) => void, stops: number[], frame: Frame = nextFrame): FrameBar {
  let target = 0
  let drawn = 0
  let scheduled = false
  let stopped = false
  let waiting: (() => void)[] = []

  function draw(): void {
    scheduled = false
    if (stopped) return
    if (drawn < target) {
      const stop = stops.find((s) => s > drawn && s < target)
      drawn = stop ?? target
      show(drawn)
      schedule()
      return
    }
    // This frame drew nothing new: the last value has been on screen since the frame before.
    for (const resolve of waiting.splice(0)) resolve()
  }

  function schedule(): void {
    if (scheduled || stopped) return
    scheduled = true
    frame(draw)
  }

  return {
    report(percent) {
      if (percent <= target) return
      target = percent
      schedule()
    },
    shown() {
      if (stopped) return Promise.resolve()
      return new Promise((resolve) => {
        waiting.push(resolve)
        schedule()
      })
    },
    stop() {
      stopped = true
      for (const resolve of waiting.splice(0)) resolve()
      waiting = []
    },
  }
}
