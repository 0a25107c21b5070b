// The upload's bar: values from the bootloader's reports, drawn at most once a frame.
import { describe, expect, it } from 'vitest'
import { frameBar, uploadPercent } from '../src/components/progress'

/** A frame clock the test advances by hand. */
function frames() {
  let queued: (() => void)[] = []
  return {
    frame: (run: () => void) => void queued.push(run),
    /** Runs one frame: every callback queued before it. */
    tick() {
      const now = queued
      queued = []
      for (const run of now) run()
    },
    get pending() {
      return queued.length
    },
  }
}

/** The bootloader's events for an image of n bytes: each programmed and each verified chunk. */
function events(n: number): [number, number][] {
  const steps: number[] = []
  for (let done = 60; done < n; done += 60) steps.push(done)
  steps.push(n)
  return [
    ...steps.map((d) => [d, 1] as [number, number]),
    [0, 1],
    ...steps.map((d) => [d, 2] as [number, number]),
    [n, 2],
  ]
}

describe('upload percent', () => {
  it('reaches 89 % when programming ends and 100 % when verifying ends', () => {
    for (const n of [513, 600, 10_000, 65_535]) {
      expect(uploadPercent(n, n, 1), `${n}`).toBe(89)
      expect(uploadPercent(n, 0, 1), `${n}`).toBe(0)
      expect(uploadPercent(n, n, 2), `${n}`).toBe(100)
    }
  })
})

describe('frame bar', () => {
  it('draws once a frame however many reports came, never moving back', () => {
    const clock = frames()
    const drawn: number[] = []
    const bar = frameBar((p) => drawn.push(p), [89, 100], clock.frame)
    for (const p of [1, 2, 3, 5, 4]) bar.report(p)
    expect(drawn).toEqual([])
    expect(clock.pending).toBe(1)
    clock.tick()
    expect(drawn).toEqual([5])
    bar.report(3)
    clock.tick()
    expect(drawn).toEqual([5])
  })

  it('a 65,535-byte upload: about one draw a frame, 89 and 100 each in a frame of their own', () => {
    const clock = frames()
    const drawn: number[] = []
    const n = 65_535
    const bar = frameBar((p) => drawn.push(p), [89, 100], clock.frame)
    const all = events(n)
    // Forty reports between two frames, about what 1 ms a report gives at 60 frames a second.
    for (const [i, [done, phase]] of all.entries()) {
      bar.report(uploadPercent(n, done, phase))
      if (i % 40 === 39) clock.tick()
    }
    for (let i = 0; i < 5; i++) clock.tick()
    expect(drawn.length).toBeLessThanOrEqual(Math.ceil(all.length / 40) + 2)
    expect(drawn).toContain(89)
    expect(drawn.at(-1)).toBe(100)
    expect([...drawn].sort((a, b) => a - b)).toEqual(drawn)
  })

  it('stops at the end of programming for a frame even when verifying has gone on', () => {
    const clock = frames()
    const drawn: number[] = []
    const bar = frameBar((p) => drawn.push(p), [89, 100], clock.frame)
    bar.report(40)
    clock.tick()
    bar.report(89)
    bar.report(95)
    bar.report(100)
    clock.tick()
    clock.tick()
    expect(drawn).toEqual([40, 89, 100])
  })

  it('shown() waits until the last value has been on screen for a frame', async () => {
    const clock = frames()
    const drawn: number[] = []
    const bar = frameBar((p) => drawn.push(p), [89, 100], clock.frame)
    bar.report(89)
    clock.tick()
    bar.report(100)
    let done = false
    const shown = bar.shown().then(() => (done = true))
    clock.tick()
    expect(drawn).toEqual([89, 100])
    await Promise.resolve()
    expect(done).toBe(false)
    clock.tick()
    await shown
    expect(done).toBe(true)
  })

  it('stop() ends the drawing and releases a waiter', async () => {
    const clock = frames()
    const drawn: number[] = []
    const bar = frameBar((p) => drawn.push(p), [89, 100], clock.frame)
    bar.report(50)
    const shown = bar.shown()
    bar.stop()
    await shown
    clock.tick()
    bar.report(60)
    clock.tick()
    expect(drawn).toEqual([])
  })
})
