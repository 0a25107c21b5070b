// Configurations of the three devices as the fake shell hands them to the page (device
// units), and the connection of one of them through the device list.
import type { Page } from '@playwright/test'
import type { FakeShell } from '../tests/support/fake'
import { expect, FIRMWARE } from './fixture'

const rgb = (red: number, green: number, blue: number) => ({ red, green, blue })

export const entry = (device_name: string, product_id: number) => ({
  path: [47, 100, 101, 118, 47, 104, 105, 100, 114, 97, 119, product_id & 15],
  vendor_id: 0x5d3e,
  product_id,
  interface_number: 0,
  device_name,
  firmware_version: FIRMWARE[device_name as keyof typeof FIRMWARE],
  serial_number: null,
})

export const KEYPAD_4K = entry('Kestrin', 0xfe07)
export const KEYPAD_3K = entry('Kestrin SE v2', 0xfe17)
export const KEYBOARD = entry('Zendra', 0xfb01)

const pad = (codes: number[]) => [...codes, 0, 0, 0, 0, 0, 0].slice(0, 6)
const keypad_key = (code: number) => ({
  press_percentage: 50,
  release_percentage: 50,
  dead_zone: 10,
  key_data: pad([code]),
})

export const key4k = () => ({
  keys: [29, 27, 55, 41].map(keypad_key),
  jitters_elimination_time: 40,
  continuous_report: false,
  kalman_filter: true,
  enable_hs: false,
})

export const light4k = () => ({
  led_colors: [rgb(255, 0, 0), rgb(0, 255, 0), rgb(0, 0, 255), rgb(18, 171, 159)],
  lighting_mode: 3,
  lighting_mode_sleep: 0,
  max_brightness: 50,
  sleep_time: 300,
  rainbow_flow_speed: 100,
  color_change_rate: 5,
  is_flow_delay: false,
  rainbow_speed: 10,
  breathing_speed: 5,
  max_keep_time: 200,
  min_keep_time: 100,
  breaths_before_color_switch: 3,
  rain_drop_speed: 10,
  random_rain_chance: 100,
  tap_to_glow_speed: 10,
  max_lum_freeze_time: 5,
  change_color_when_pressed: false,
  random_color_mode: true,
  speed_light_mode_speed: 10,
  attenuation_speed: 10,
  increase_difficulty: 10,
  low_speed_color: rgb(0, 0, 255),
  high_speed_color: rgb(255, 0, 0),
})

export const key3k = () => ({
  keys: [29, 27, 55].map(keypad_key),
  side_btn: pad([41]),
  jitters_elimination_time: 5,
  continuous_report: false,
  kalman_filter: false,
})

export const light3k = () => ({
  led_colors: [rgb(255, 0, 0), rgb(0, 255, 0), rgb(0, 0, 255)],
  lighting_mode: 3,
  max_brightness: 50,
  sleep_time: 300,
})

export const kb = (t: string, c?: number) => (t === 'None' ? { t } : { t, c })

/** The keyboard's configuration: key i has press value 10 + i % 5 (page 5 to 7). */
export const kbDevice = () => ({
  keys: Array.from({ length: 64 }, (_, i) => ({
    press_percentage: 10 + (i % 5) * 2,
    release_percentage: 16,
    dead_zone: 30,
    release_dead_zone: 0,
    rt_enabled: i % 2 === 0,
  })),
  normal_layer: Array.from({ length: 64 }, (_, i) => kb('Keyboard', 4 + (i % 26))),
  fn_layer: Array.from({ length: 64 }, () => kb('None')),
  jitters_elimination_time: 40,
  high_reportrate: false,
  key_proof: false,
  auto_calibration: false,
  hall_filter: 1,
  max_brightness: 50,
  led_color: rgb(255, 255, 255),
})

const STATUS = { key: true, light: true, hall: true, enabled: true }

/** Scripts the commands of a connection to `device` with the given records. */
export function scriptDevice(
  shell: FakeShell,
  device: ReturnType<typeof entry>,
  records: Record<string, unknown> = {},
) {
  const info = { name: device.device_name, version: device.firmware_version }
  shell.onAll({ device_list: [device], connect_device: true })
  if (device === KEYPAD_4K)
    shell.onAll({
      get_device_info_4k: info,
      get_device_status_4k: STATUS,
      get_key_config_4k: key4k(),
      get_light_config_4k: light4k(),
      get_default_key_config_4k: key4k(),
      get_default_light_config_4k: light4k(),
      set_key_config_4k: null,
      set_light_config_4k: null,
      save_key_config_4k: null,
      save_light_config_4k: null,
      calibration_key_4k: null,
    })
  else if (device === KEYPAD_3K)
    shell.onAll({
      get_device_info_3k: info,
      get_device_status_3k: STATUS,
      get_key_config_3k: key3k(),
      get_light_config_3k: light3k(),
      get_default_key_config_3k: key3k(),
      get_default_light_config_3k: light3k(),
      set_key_config_3k: null,
      set_light_config_3k: null,
      save_key_config_3k: null,
      save_light_config_3k: null,
      calibration_key_3k: null,
    })
  else
    shell.onAll({
      get_device_info_kb: info,
      get_device_status_kb: { ...STATUS, light: null },
      get_key_config_kb: kbDevice(),
      get_default_key_config_kb: kbDevice(),
      set_key_config_kb: null,
      save_key_config_kb: null,
      get_keystates_kb: Array(64).fill(1),
      get_key_calibrate_status_kb: Array(64).fill(true),
      get_debug_value_kb: Array.from({ length: 64 }, (_, i) => ({
        adc_value: 1000 + i,
        linear_value: 0,
        press_percentage: i === 0 ? 100 : 50,
        key_state: i === 1 ? 0 : 1,
      })),
      calibration_key_kb: null,
    })
  shell.onAll(records)
}

/** Opens the page with `device` listed and connects it through the device list. */
export async function connect(
  page: Page,
  shell: FakeShell,
  open: () => Promise<void>,
  device: ReturnType<typeof entry>,
  records: Record<string, unknown> = {},
) {
  scriptDevice(shell, device, records)
  await open()
  // Time flows from here on (transitions and toasts run on timers); tests that need exact
  // timing advance the clock themselves.
  await page.clock.resume()
  await page.locator('[data-test="connect"]').first().click()
  await expect.poll(() => shell.commands().includes('connect_device')).toBe(true)
  await expect(page.locator(device === KEYBOARD ? '[data-testid="board"]' : '.settings-form')).toBeVisible()
  shell.clear()
}

/** Dispatches a key event with a physical key name on the document; answers whether its default action ran. */
export function dispatchKey(page: Page, type: 'keydown' | 'keyup', code: string): Promise<boolean> {
  return page.evaluate(
    ([t, c]) => document.dispatchEvent(new KeyboardEvent(t, { code: c, bubbles: true, cancelable: true })),
    [type, code],
  )
}

export { headerButton } from './page'

/** The device commands called, without those of the device poll. */
export const deviceCommands = (shell: FakeShell) =>
  shell.commands().filter((c) => c !== 'refresh_devices' && c !== 'device_list')
