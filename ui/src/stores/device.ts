import { defineStore } from 'pinia'
import * as cmd from '../commands'
import type { DeviceInfo, DeviceInfoSerdi, DeviceStatus, KbDevice, Key3k, Key4k, Light3k, Light4k } from '../types'
import * as conv from './conversions'
import { OnOff } from './onoff'

export const DEVICE_4K = 'Kestrin'
export const DEVICE_3K = 'Kestrin SE v2'
export const DEVICE_KB = 'Zendra'

export type DeviceKind = '4k' | '3k' | 'kb'

export function kindOfName(name: string | undefined): DeviceKind | undefined {
  if (name === DEVICE_4K) return '4k'
  if (name === DEVICE_3K) return '3k'
  if (name === DEVICE_KB) return 'kb'
  return undefined
}

export const useDeviceStore = defineStore('device', {
  state: () => ({
    connected: false,
    device_hid_info: undefined as DeviceInfoSerdi | undefined,
    device_info: undefined as DeviceInfo | undefined,
    device_status: undefined as DeviceStatus | undefined,
    raw_config: undefined as string | undefined,
    key_config: undefined as Key4k | Key3k | undefined,
    light_config: undefined as Light4k | Light3k | undefined,
    device_config: undefined as KbDevice | undefined,
    led_colors: null as string[] | null,
    low_speed_color: null as string | null,
    high_speed_color: null as string | null,
    max_brightness: 0,
    change_color_when_pressed: OnOff.Off,
    random_color_mode: OnOff.Off,
    is_flow_delay: OnOff.Off,
    enable_light: OnOff.Off,
    jitters_elimination_time: 0,
    continuous_report: OnOff.Off,
    kalman_filter: OnOff.Off,
    enable_hs: OnOff.Off,
    key_proof: OnOff.Off,
    auto_calibration: OnOff.Off,
    hall_filter: 0,
    /** Counts connections, so that an answer of an earlier one can be recognised. */
    connection_serial: 0,
  }),
  getters: {
    kind: (s): DeviceKind | undefined => kindOfName(s.device_hid_info?.device_name),
    is_4k(): boolean {
      return this.kind === '4k'
    },
    is_3k(): boolean {
      return this.kind === '3k'
    },
    is_kb(): boolean {
      return this.kind === 'kb'
    },
  },
  actions: {
    /**
     * Connects the first keypad or keyboard found, in the order 4-key, 3-key,
     * keyboard; answers the kind that connected. `device_hid_info` is left alone.
     */
    async try_connect_kind(): Promise<DeviceKind | undefined> {
      if (await cmd.connect_4k()) {
        this.device_info = await cmd.get_device_info_4k()
        return '4k'
      }
      if (await cmd.connect_3k()) {
        this.device_info = await cmd.get_device_info_3k()
        return '3k'
      }
      if (await cmd.connect_kb()) {
        this.device_info = await cmd.get_device_info_kb()
        return 'kb'
      }
      return undefined
    },
    async try_connect(): Promise<boolean> {
      return (await this.try_connect_kind()) !== undefined
    },
    async get_status(): Promise<void> {
      const by = { '4k': cmd.get_device_status_4k, '3k': cmd.get_device_status_3k, kb: cmd.get_device_status_kb }
      if (this.kind) this.device_status = await by[this.kind]()
    },
    async check_config_raw(): Promise<boolean> {
      const by = { '4k': cmd.check_raw_config_4k, '3k': cmd.check_raw_config_3k, kb: cmd.check_raw_config_kb }
      if (!this.kind) return true
      return by[this.kind](this.raw_config ?? '')
    },
    async save_config_raw(): Promise<void> {
      const by = { '4k': cmd.save_raw_config_4k, '3k': cmd.save_raw_config_3k, kb: cmd.save_raw_config_kb }
      if (this.kind) await by[this.kind](this.raw_config ?? '')
    },
    store_key_config_4k() {
      conv.store_key_config_4k(this.$state)
    },
    extract_key_config_4k() {
      conv.extract_key_config_4k(this.$state)
    },
    store_light_config_4k() {
      conv.store_light_config_4k(this.$state)
    },
    extract_light_config_4k() {
      conv.extract_light_config_4k(this.$state)
    },
    store_key_config_3k() {
      conv.store_key_config_3k(this.$state)
    },
    extract_key_config_3k() {
      conv.extract_key_config_3k(this.$state)
    },
    store_light_config_3k() {
      conv.store_light_config_3k(this.$state)
    },
    extract_light_config_3k() {
      conv.extract_light_config_3k(this.$state)
    },
    store_key_config_kb() {
      conv.store_key_config_kb(this.$state)
    },
    extract_key_config_kb() {
      conv.extract_key_config_kb(this.$state)
    },
  },
})
