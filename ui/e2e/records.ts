// Device-list entries and configuration records the fake shell answers with.
import type { DeviceInfoSerdi } from '../src/types'

export const VID = 0x5d3e
const PID: Record<string, number> = { Kestrin: 0xfe07, 'Kestrin SE v2': 0xfe17, Zendra: 0xfb01 }

export function entry(name: string, version: string, extra: Partial<DeviceInfoSerdi> = {}): DeviceInfoSerdi {
  return {
    path: [47, 100, 101, 118, 47, name.length],
    vendor_id: VID,
    product_id: PID[name] ?? 0x1234,
    interface_number: 1,
    device_name: name,
    firmware_version: version,
    serial_number: null,
    ...extra,
  }
}

const rgb = (red: number, green: number, blue: number) => ({ red, green, blue })
const keypadKey = () => ({ press_percentage: 50, release_percentage: 50, dead_zone: 10, key_data: [4, 0, 0, 0, 0, 0] })

export const key4k = {
  keys: [keypadKey(), keypadKey(), keypadKey(), keypadKey()],
  jitters_elimination_time: 40,
  continuous_report: false,
  kalman_filter: true,
  enable_hs: false,
}
export const light4k = {
  led_colors: [rgb(255, 0, 0), rgb(0, 255, 0), rgb(0, 0, 255), rgb(255, 255, 255)],
  lighting_mode: 3,
  lighting_mode_sleep: 0,
  max_brightness: 50,
  sleep_time: 60,
  rainbow_flow_speed: 10,
  color_change_rate: 1,
  is_flow_delay: false,
  rainbow_speed: 10,
  breathing_speed: 10,
  max_keep_time: 10,
  min_keep_time: 10,
  breaths_before_color_switch: 1,
  rain_drop_speed: 10,
  random_rain_chance: 10,
  tap_to_glow_speed: 10,
  max_lum_freeze_time: 10,
  change_color_when_pressed: false,
  random_color_mode: false,
  speed_light_mode_speed: 10,
  attenuation_speed: 10,
  increase_difficulty: 10,
  low_speed_color: rgb(0, 0, 255),
  high_speed_color: rgb(255, 0, 0),
}
export const key3k = {
  keys: [keypadKey(), keypadKey(), keypadKey()],
  side_btn: [41, 0, 0, 0, 0, 0],
  jitters_elimination_time: 5,
  continuous_report: false,
  kalman_filter: true,
}
export const light3k = {
  led_colors: [rgb(1, 2, 3), rgb(4, 5, 6), rgb(7, 8, 9)],
  lighting_mode: 3,
  max_brightness: 50,
  sleep_time: 60,
}
export const kbConfig = {
  keys: Array.from({ length: 64 }, () => ({
    press_percentage: 20,
    release_percentage: 20,
    dead_zone: 8,
    release_dead_zone: 8,
    rt_enabled: false,
  })),
  normal_layer: Array.from({ length: 64 }, () => ({ t: 'Keyboard', c: 4 })),
  fn_layer: Array.from({ length: 64 }, () => ({ t: 'None' })),
  jitters_elimination_time: 40,
  high_reportrate: false,
  key_proof: false,
  auto_calibration: true,
  hall_filter: 1,
  max_brightness: 50,
  led_color: rgb(255, 255, 255),
}

export const status = (key: boolean, light: boolean | null, hall = true) => ({ key, light, hall, enabled: true })

/** The command answers of one connected device of each kind. */
export const DEVICE_SCRIPTS = {
  '4k': {
    get_device_info_4k: { name: 'Kestrin', version: '0.1.1' },
    get_device_status_4k: status(true, true),
    get_default_key_config_4k: key4k,
    get_default_light_config_4k: light4k,
    set_key_config_4k: null,
    save_key_config_4k: null,
    set_light_config_4k: null,
    save_light_config_4k: null,
    get_key_config_4k: key4k,
    get_light_config_4k: light4k,
    get_raw_config_4k: '[key]\njitters_elimination_time = 40\n',
    check_raw_config_4k: true,
    save_raw_config_4k: null,
  },
  '3k': {
    get_device_info_3k: { name: 'Kestrin SE v2', version: '0.1.1' },
    get_device_status_3k: status(true, true),
    get_default_key_config_3k: key3k,
    get_default_light_config_3k: light3k,
    set_key_config_3k: null,
    save_key_config_3k: null,
    set_light_config_3k: null,
    save_light_config_3k: null,
    get_key_config_3k: key3k,
    get_light_config_3k: light3k,
    get_raw_config_3k: '[key]\njitters_elimination_time = 5\n',
    check_raw_config_3k: true,
    save_raw_config_3k: null,
  },
  kb: {
    get_device_info_kb: { name: 'Zendra', version: '0.1.2' },
    get_device_status_kb: status(true, null),
    get_default_key_config_kb: kbConfig,
    set_key_config_kb: null,
    save_key_config_kb: null,
    get_key_config_kb: kbConfig,
    get_raw_config_kb: 'jitters_elimination_time = 40\n',
    check_raw_config_kb: true,
    save_raw_config_kb: null,
  },
} as const

export const ENTRIES = {
  '4k': entry('Kestrin', '0.1.1'),
  '3k': entry('Kestrin SE v2', '0.1.1'),
  kb: entry('Zendra', '0.1.2'),
}
