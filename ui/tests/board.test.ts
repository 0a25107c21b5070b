import { describe, expect, it } from 'vitest'
import { catalogue_label, key_catalogue, type KeyValue } from '../src/keys/catalogue'
import { assign_key_value, layerLabels } from '../src/keys/binding'
import { board_key_widths, boardRowIndexes, board_rows, keypad_layout_3k, keypad_layout_4k } from '../src/keys/layout'
import {
  coloursShown,
  controlShown,
  device_mode_options,
  editor_mode_options,
  light_controls,
  LightingMode4k as M,
} from '../src/keys/lighting'
import { addPreset, deletePreset, renamePreset } from '../src/keys/presets'
import { boardRisky, debugReading, keypadRisky, shown_key_config, writeShown, applyToAll } from '../src/keys/travel'
import { Poll, type Clock } from '../src/keys/poll'
import { isKeyCode } from '../src/keys/keycode'
import { most_common } from '../src/helpers'

const K = (c: number): KeyValue => ({ t: 'Keyboard', c })
const FN: KeyValue = { t: 'Custom', c: 1 }
const NONE: KeyValue = { t: 'None' }

describe('key catalogue', () => {
  it('has five groups with their counts, without the two codes the device refuses', () => {
    expect(key_catalogue.map((g) => [g.name, g.entries.length])).toEqual([
      ['BasicKeys', 48],
      ['ExtendedKeys', 56],
      ['FunctionKeys', 2],
      ['MediaKeys', 7],
      ['MouseKeys', 3],
    ])
    const labels = key_catalogue.flatMap((g) => g.entries.map((e) => e.label))
    expect(labels).not.toContain('Num (')
    expect(labels).not.toContain('Num )')
    for (const g of key_catalogue)
      for (const e of g.entries) if (e.value.t === 'Keyboard') expect(isKeyCode(e.value.c!)).toBe(true)
  })

  it.each<[KeyValue, string]>([
    [K(4), 'A'],
    [K(39), '0'],
    [K(49), '\\'],
    [K(53), '`'],
    [K(41), 'Esc'],
    [K(78), 'PgDn'],
    [K(227), 'Meta'],
    [K(80), '←'],
    [K(133), 'Num ,'],
    [K(125), 'IntlYen'],
    [FN, 'Fn'],
    [{ t: 'Custom', c: 2 }, 'Win Lock'],
    [{ t: 'Media', c: 205 }, '⏯'],
    [{ t: 'Mouse', c: 3 }, 'Mouse M'],
    [NONE, ''],
    [K(104), ''],
    [K(182), ''],
    [{ t: 'Media', c: 4 }, ''],
  ])('%j is labelled %j', (v, label) => {
    expect(catalogue_label(v)).toBe(label)
  })
})

describe('Fn rules', () => {
  const board = () => ({
    normal_layer: Array.from({ length: 64 }, (_, i) => K(4 + (i % 20))),
    fn_layer: Array.from({ length: 64 }, (): KeyValue => ({ ...NONE })),
  })

  it.each<[string, 0 | 1, KeyValue | null, string | null, KeyValue, KeyValue]>([
    ['Fn on the normal layer', 0, FN, null, FN, NONE],
    ['a key on the Fn layer', 1, K(41), null, K(14), K(41)],
    ['Fn on the Fn layer', 1, FN, 'fn_lock', K(14), NONE],
    ['clearing on the normal layer', 0, null, null, NONE, NONE],
  ])('%s', (_n, layer, value, refusal, normal, fn) => {
    const b = board()
    expect(assign_key_value(b, layer, 10, value)).toBe(refusal)
    expect(b.normal_layer[10]).toEqual(normal)
    expect(b.fn_layer[10]).toEqual(fn)
  })

  it('a key whose normal binding is Fn is locked on the Fn layer and shows Fn there', () => {
    const b = board()
    b.fn_layer[10] = K(30)
    assign_key_value(b, 0, 10, FN)
    expect(assign_key_value(b, 1, 10, K(41))).toBe('key_locked')
    expect(assign_key_value(b, 1, 10, null)).toBe('key_locked')
    expect(b.fn_layer[10]).toEqual(K(30))
    expect(layerLabels(b, 1)[10]).toEqual(FN)
    expect(layerLabels(b, 1)[11]).toEqual(NONE)
    expect(layerLabels(b, 0)[10]).toEqual(FN)
  })
})

describe('layouts', () => {
  it('the board has 64 keys in rows of 15 units', () => {
    expect(board_rows.reduce((a, b) => a + b)).toBe(64)
    expect(board_key_widths).toHaveLength(64)
    expect(boardRowIndexes().map((r) => r.reduce((s, i) => s + board_key_widths[i], 0))).toEqual([15, 15, 15, 15, 15])
    expect([13, 14, 27, 28, 40, 41, 55, 58].map((i) => board_key_widths[i])).toEqual([
      2, 1.5, 1.5, 1.75, 2.25, 2, 1.25, 6.25,
    ])
  })

  it('keypad rows', () => {
    expect(keypad_layout_4k[0].map((e) => [e.name ?? null, e.width, e.index ?? null])).toEqual([
      ['Z', 1, 0],
      ['X', 1, 1],
      ['.', 1, 2],
      [null, 0.5, null],
      ['Esc', 1, 3],
    ])
    expect(keypad_layout_3k[0].map((e) => e.index)).toEqual([0, 1, 2])
  })
})

describe('lighting', () => {
  it('offers ten device modes and seven editor modes, never Calibration or Error', () => {
    expect(device_mode_options.map((o) => o.value)).toEqual([0, 3, 4, 5, 6, 7, 8, 9, 10, 11])
    expect(editor_mode_options.map((o) => o.label)).toEqual([
      'solid',
      'rainbow_gradient_switch',
      'rainbow_flow',
      'rainbow_breath_switch',
      'rain_drop',
      'press_and_light',
      'speed_press',
    ])
  })

  const shown = (mode: M) =>
    light_controls
      .filter((c) => controlShown(c, mode))
      .map((c) => c.num ?? c.field)
      .join(' ')

  it.each([
    [M.Solid, 'K1 K2 K3 K4 max_brightness'],
    [M.RainbowMode, 'max_brightness rainbow_speed'],
    [M.RainbowFlowMode, 'max_brightness rainbow_flow_speed color_change_rate is_flow_delay'],
    [M.BreatheGlowAsyncMode, 'max_brightness max_keep_time min_keep_time breathing_speed'],
    [M.RainDropMode, 'max_brightness rain_drop_speed random_rain_chance'],
    [M.TapToGlowMode, 'K1 K2 K3 K4 max_brightness tap_to_glow_speed random_color_mode change_color_when_pressed'],
    [M.SpeedLightMode, 'K1 K2 K3 K4 max_brightness high_speed_color low_speed_color increase_difficulty'],
  ])('mode %i shows %s', (mode, want) => {
    expect(shown(mode)).toBe(want)
    expect(coloursShown(mode)).toBe(want.startsWith('K1'))
  })

  it('ranges of the stepped sliders', () => {
    const r = (f: string) => light_controls.find((c) => c.field === f)!
    expect([r('rainbow_flow_speed').min, r('rainbow_flow_speed').max, r('rainbow_flow_speed').step]).toEqual([
      10, 500, 10,
    ])
    expect([r('random_rain_chance').min, r('random_rain_chance').max, r('random_rain_chance').step]).toEqual([
      10, 1000, 10,
    ])
  })
})

describe('travel values', () => {
  const key = (dead_zone: number, press: number, release: number) => ({
    dead_zone,
    press_percentage: press,
    release_percentage: release,
    release_dead_zone: 0,
    rt_enabled: false,
  })

  it.each([
    [[key(5, 3, 3)], false, false],
    [[key(5, 3, 3), key(4, 50, 50)], true, false],
    [[key(50, 2, 50)], true, false],
    [[key(3, 2, 2)], true, false],
    [[key(5, 3, 3), key(3, 2, 2)], true, false],
    [[key(2.5, 10, 10)], true, true],
    [[key(10, 1.5, 10)], true, true],
  ])('keys %j: keypad risky %s, board risky %s', (keys, pad, board) => {
    expect(keypadRisky(keys)).toBe(pad)
    expect(boardRisky(keys)).toBe(board)
  })

  it.each([
    [[2, 2, 3, 3], 3],
    [[2, 3, 3, 2], 2],
  ])('press values %j show %i', (press, want) => {
    const keys = press.map((p) => key(5, p, 5))
    expect(shown_key_config(keys, [0, 1, 2, 3], most_common)!.press_percentage).toBe(want)
  })

  it('an edit goes to the selected keys only and keeps their rapid trigger', () => {
    const keys = [key(5, 5, 5), key(6, 6, 6), key(7, 7, 7)]
    expect(shown_key_config(keys, [], most_common)).toBeNull()
    const shown = shown_key_config(keys, [0, 2], most_common)!
    expect(shown.rt_enabled).toBe(true)
    shown.dead_zone = 9
    writeShown(keys, [0, 2], shown)
    expect(keys.map((k) => [k.dead_zone, k.rt_enabled])).toEqual([
      [9, false],
      [6, false],
      [9, false],
    ])
  })

  it('apply to all copies the three travel values', () => {
    const keys = [key(5, 5, 5), key(6, 7, 8), key(9, 9, 9)]
    applyToAll(keys, 1)
    expect(keys.map((k) => [k.dead_zone, k.press_percentage, k.release_percentage])).toEqual([
      [6, 7, 8],
      [6, 7, 8],
      [6, 7, 8],
    ])
  })

  it.each([
    [50, 1, 4, '2.00'],
    [100, 0, 4, '100'],
    [12.345, 0, 4, '12.35'],
    [100, 1, 4, '4.00'],
    [25, 1, 4, '1.00'],
  ])('reading %f in display %i of %f mm is %s', (v, mode, mm, want) => {
    expect(debugReading(v, mode, mm)).toBe(want)
  })
})

describe('preset list', () => {
  const p = (id: string, name: string) => ({
    id,
    name,
    device: { device_name: 'Zendra', serial_number: null },
    config: { key_layers: null, key_configs: null },
  })

  it('two rows with one id stay apart on rename and delete', () => {
    const list: ReturnType<typeof p>[] = []
    addPreset(list, p('x', 'one'))
    addPreset(list, p('x', 'two'))
    addPreset(list, p('y', 'three'))
    expect(renamePreset(list, 1, 'renamed')).toBe(true)
    expect(renamePreset(list, 0, '')).toBe(false)
    expect(list.map((q) => q.name)).toEqual(['one', 'renamed', 'three'])
    expect(deletePreset(list, 0)).toBe(true)
    expect(list.map((q) => q.name)).toEqual(['renamed', 'three'])
    expect(deletePreset(list, 5)).toBe(false)
  })
})

describe('Poll', () => {
  /** A clock whose interval fires when told to. */
  function manual_clock() {
    let fn: (() => void) | null = null
    const clock: Clock = { setInterval: (f) => ((fn = f), 1), clearInterval: () => (fn = null) }
    return {
      clock,
      tick: () => fn?.(),
      get armed() {
        return fn !== null
      },
    }
  }
  const flush = () => new Promise((r) => setTimeout(r, 0))

  it('keeps one read in flight and stops when told', async () => {
    const c = manual_clock()
    let calls = 0
    let release!: (v: boolean) => void
    const poll = new Poll(
      { clock: c.clock, interval: 100 },
      () => {
        calls++
        return new Promise<boolean>((r) => (release = r))
      },
      () => {},
    )
    poll.start()
    c.tick()
    c.tick()
    c.tick()
    expect(calls).toBe(1)
    release(false)
    await flush()
    c.tick()
    expect(calls).toBe(2)
    release(true)
    await flush()
    expect(poll.running).toBe(false)
  })

  it('a failure after its connection ended stops the poll silently', async () => {
    const c = manual_clock()
    let alive = true
    const errors: unknown[] = []
    let fail!: (e: unknown) => void
    const poll = new Poll(
      { clock: c.clock, interval: 100, alive: () => alive },
      () => new Promise<boolean>((_, rej) => (fail = rej)),
      (e) => errors.push(e),
    )
    poll.start()
    c.tick()
    alive = false
    fail({ type: 'device_disconnected' })
    await flush()
    expect(errors).toEqual([])
    expect(poll.running).toBe(false)
  })

  it('a failure of a live poll is reported once and stops it; a skipped tick reads nothing', async () => {
    const c = manual_clock()
    let reading = false
    const errors: unknown[] = []
    let calls = 0
    const poll = new Poll(
      { clock: c.clock, interval: 100, should_read: () => reading },
      async () => {
        calls++
        throw 'boom'
      },
      (e) => errors.push(e),
    )
    poll.start()
    c.tick()
    await flush()
    expect(calls).toBe(0)
    reading = true
    c.tick()
    await flush()
    expect(errors).toEqual(['boom'])
    expect(c.armed).toBe(false)
  })
})
