import { defineStore } from 'pinia'
import { FAMILIES, familyOfName, keyboard, keypad3k, keypad4k, type Family } from '../families'
import type { DeviceInfo, DeviceInfoSerdi, DeviceStatus, KbDevice, KeypadKey, KeypadLight } from '../types'
import * as conv from './conversions'
import { OnOff } from './onoff'

export const useDeviceStore = defineStore('device', {
  state: () => ({
    connected: false,
    device_hid_info: undefined as DeviceInfoSerdi | undefined,
    device_info: undefined as DeviceInfo | undefined,
    device_status: undefined as DeviceStatus | undefined,
    raw_config: undefined as string | undefined,
    key_config: undefined as KeypadKey | undefined,
    light_config: undefined as KeypadLight | undefined,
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
    /** The family of the device taken for the connection. */
    family: (s): Family | undefined => familyOfName(s.device_hid_info?.device_name),
    is_4k(): boolean {
      return this.family === keypad4k
    },
    is_3k(): boolean {
      return this.family === keypad3k
    },
    is_kb(): boolean {
      return this.family === keyboard
    },
  },
  actions: {
    /**
     * Connects the first keypad or keyboard found, in the order 4-key, 3-key,
     * keyboard; answers the family that connected. `device_hid_info` is left alone.
     */
    async tryConnectFamily(): Promise<Family | undefined> {
      for (const family of FAMILIES) {
        if (await family.commands.connect()) {
          this.device_info = await family.commands.get_device_info()
          return family
        }
      }
      return undefined
    },
    async try_connect(): Promise<boolean> {
      return (await this.tryConnectFamily()) !== undefined
    },
    async get_status(): Promise<void> {
      if (this.family) this.device_status = await this.family.commands.get_device_status()
    },
    async check_config_raw(): Promise<boolean> {
      if (!this.family) return true
      return this.family.commands.check_raw_config(this.raw_config ?? '')
    },
    async save_config_raw(): Promise<void> {
      if (this.family) await this.family.commands.save_raw_config(this.raw_config ?? '')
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
