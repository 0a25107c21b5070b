import { beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { useDeviceStore } from '../src/stores/device'
import { OnOff } from '../src/stores/onoff'
import { keyboardHasRiskyValues, keypadHasRiskyValues } from '../src/stores/conversions'
import type { KbDevice, Key3k, Key4k, Light3k, Light4k } from '../src/types'

const rgb = (red: number, green: number, blue: number) => ({ red, green, blue })
const key = (key_data: number[], dead_zone = 10, press_percentage = 50, release_percentage = 50) => ({
  press_percentage,
  release_percentage,
  dead_zone,
  key_data,
})

function key4k(): Key4k {
  return {
    keys: [key([4, 5, 0, 0, 0, 0]), key([6, 0, 0, 0, 0, 0]), key([0, 0, 0, 0, 0, 0]), key([7, 8, 9, 10, 11, 12])],
    jitters_elimination_time: 120,
    continuous_report: true,
    kalman_filter: false,
    enable_hs: true,
  }
}

function light4k(): Light4k {
  return {
    led_colors: [rgb(255, 0, 0), rgb(0, 255, 0), rgb(0, 0, 255), rgb(18, 171, 159)],
    lighting_mode: 3,
    lighting_mode_sleep: 0,
    max_brightness: 50,
    sleep_time: 60,
    rainbow_flow_speed: 1,
    color_change_rate: 2,
    is_flow_delay: true,
    rainbow_speed: 3,
    breathing_speed: 4,
    max_keep_time: 5,
    min_keep_time: 6,
    breaths_before_color_switch: 7,
    rain_drop_speed: 8,
    random_rain_chance: 9,
    tap_to_glow_speed: 10,
    max_lum_freeze_time: 11,
    change_color_when_pressed: false,
    random_color_mode: true,
    speed_light_mode_speed: 12,
    attenuation_speed: 13,
    increase_difficulty: 14,
    low_speed_color: rgb(1, 2, 3),
    high_speed_color: rgb(250, 251, 252),
  }
}

function kb(): KbDevice {
  return {
    keys: Array.from({ length: 64 }, (_, i) => ({
      press_percentage: 15,
      release_percentage: 16 + (i % 2),
      dead_zone: 6,
      release_dead_zone: 7,
      rt_enabled: i === 0,
    })),
    normal_layer: Array.from({ length: 64 }, () => ({ t: 'Keyboard' as const, c: 4 })),
    fn_layer: Array.from({ length: 64 }, () => ({ t: 'None' as const })),
    jitters_elimination_time: 120,
    high_reportrate: true,
    key_proof: false,
    auto_calibration: true,
    hall_filter: 2,
    max_brightness: 50,
    led_color: rgb(18, 171, 159),
  }
}

beforeEach(() => setActivePinia(createPinia()))

describe('4-key keypad', () => {
  it('extract, edit, store', () => {
    const d = useDeviceStore()
    d.key_config = key4k()
    d.extract_key_config_4k()
    expect((d.key_config as Key4k).keys.map((k) => k.key_data)).toEqual([[4, 5], [6], [], [7, 8, 9, 10, 11, 12]])
    expect([d.jitters_elimination_time, d.continuous_report, d.kalman_filter, d.enable_hs]).toEqual([
      15,
      OnOff.On,
      OnOff.Off,
      OnOff.On,
    ])
    d.jitters_elimination_time = 15.4
    ;(d.key_config as Key4k).keys[1].key_data = [4, 5, 6, 7, 8, 9, 10]
    d.store_key_config_4k()
    const k = d.key_config as Key4k
    expect(k.jitters_elimination_time).toBe(123)
    expect(k.keys.map((x) => x.key_data)).toEqual([
      [4, 5, 0, 0, 0, 0],
      [4, 5, 6, 7, 8, 9],
      [0, 0, 0, 0, 0, 0],
      [7, 8, 9, 10, 11, 12],
    ])
    expect([k.continuous_report, k.kalman_filter, k.enable_hs]).toEqual([true, false, true])
  })

  it('store then extract gives back the page values', () => {
    const d = useDeviceStore()
    d.key_config = key4k()
    d.extract_key_config_4k()
    const page = JSON.stringify([d.key_config, d.jitters_elimination_time])
    d.store_key_config_4k()
    d.extract_key_config_4k()
    expect(JSON.stringify([d.key_config, d.jitters_elimination_time])).toBe(page)
  })

  it('lighting', () => {
    const d = useDeviceStore()
    d.light_config = light4k()
    d.extract_light_config_4k()
    expect(d.led_colors).toEqual(['#FF0000', '#00FF00', '#0000FF', '#12AB9F'])
    expect([d.low_speed_color, d.high_speed_color, d.max_brightness]).toEqual(['#010203', '#FAFBFC', 100])
    expect([d.change_color_when_pressed, d.random_color_mode, d.is_flow_delay]).toEqual([OnOff.Off, OnOff.On, OnOff.On])
    d.max_brightness = 101
    d.led_colors![0] = '12ab9F'
    d.change_color_when_pressed = OnOff.On
    d.store_light_config_4k()
    const l = d.light_config as Light4k
    expect([l.max_brightness, l.led_colors[0], l.change_color_when_pressed, l.sleep_time]).toEqual([
      51,
      rgb(18, 171, 159),
      true,
      60,
    ])
  })
})

describe('3-key keypad', () => {
  it('keys and side button, debounce unscaled', () => {
    const d = useDeviceStore()
    const rec: Key3k = {
      keys: [key([4, 0, 0, 0, 0, 0]), key([0, 0, 0, 0, 0, 0]), key([224, 6, 0, 0, 0, 0])],
      side_btn: [41, 0, 0, 0, 0, 0],
      jitters_elimination_time: 15,
      continuous_report: false,
      kalman_filter: true,
    }
    d.key_config = rec
    d.extract_key_config_3k()
    const k = d.key_config as Key3k
    expect([k.keys.map((x) => x.key_data), k.side_btn, d.jitters_elimination_time]).toEqual([
      [[4], [], [224, 6]],
      [41],
      15,
    ])
    expect([d.continuous_report, d.kalman_filter]).toEqual([OnOff.Off, OnOff.On])
    d.jitters_elimination_time = 15.5
    k.keys[1].key_data = [5, 6]
    d.store_key_config_3k()
    expect([k.keys[1].key_data, k.side_btn, k.jitters_elimination_time]).toEqual([
      [5, 6, 0, 0, 0, 0],
      [41, 0, 0, 0, 0, 0],
      16,
    ])
  })

  it.each([
    [0, OnOff.Off, 0],
    [1, OnOff.Off, 0],
    [2, OnOff.Off, 0],
    [3, OnOff.On, 3],
  ])('lighting mode %i reads as %i and goes back as %i', (mode, on, back) => {
    const d = useDeviceStore()
    d.light_config = {
      led_colors: [rgb(1, 2, 3), rgb(4, 5, 6), rgb(7, 8, 9)],
      lighting_mode: mode,
      max_brightness: 50,
      sleep_time: 5,
    }
    d.extract_light_config_3k()
    expect([d.enable_light, d.max_brightness, d.led_colors]).toEqual([on, 100, ['#010203', '#040506', '#070809']])
    d.max_brightness = 101
    d.store_light_config_3k()
    const l = d.light_config as Light3k
    expect([l.lighting_mode, l.max_brightness]).toEqual([back, 51])
  })
})

describe('64-key keyboard', () => {
  it('half steps, debounce in eighths, floor for brightness', () => {
    const d = useDeviceStore()
    d.device_config = kb()
    d.extract_key_config_kb()
    const c = d.device_config!
    expect([
      c.keys[0].press_percentage,
      c.keys[1].release_percentage,
      c.keys[0].dead_zone,
      c.keys[0].release_dead_zone,
    ]).toEqual([7.5, 8.5, 3, 3.5])
    expect([
      d.jitters_elimination_time,
      d.enable_hs,
      d.key_proof,
      d.auto_calibration,
      d.hall_filter,
      d.max_brightness,
      d.led_colors,
    ]).toEqual([15, OnOff.On, OnOff.Off, OnOff.On, 2, 100, ['#12AB9F']])
    c.keys[2].press_percentage = 7.75
    d.max_brightness = 101
    d.key_proof = OnOff.On
    d.store_key_config_kb()
    expect([c.keys[0].press_percentage, c.keys[2].press_percentage, c.keys[1].release_percentage]).toEqual([15, 15, 17])
    expect([c.max_brightness, c.jitters_elimination_time, c.high_reportrate, c.key_proof, c.led_color]).toEqual([
      50,
      120,
      true,
      true,
      rgb(18, 171, 159),
    ])
    expect(c.normal_layer[0]).toEqual({ t: 'Keyboard', c: 4 })
  })
})

describe('risky values', () => {
  it.each([
    [5, 3, 3, false],
    [4, 3, 3, true],
    [5, 2, 3, true],
    [5, 3, 2, true],
  ])('keypad dead zone %i, press %i, release %i: %s', (dz, p, r, risky) => {
    expect(keypadHasRiskyValues([key([], 10, 50, 50), key([], dz, p, r)])).toBe(risky)
  })

  it.each([
    [3, 2, 2, false],
    [2.5, 2, 2, true],
    [3, 1.5, 2, true],
    [3, 2, 1.5, true],
  ])('keyboard page dead zone %f, press %f, release %f: %s', (dz, p, r, risky) => {
    const c = kb()
    for (const k of c.keys) Object.assign(k, { dead_zone: 10, press_percentage: 10, release_percentage: 10 })
    Object.assign(c.keys[63], { dead_zone: dz, press_percentage: p, release_percentage: r })
    expect(keyboardHasRiskyValues(c)).toBe(risky)
  })
})
