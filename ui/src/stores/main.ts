import { defineStore } from 'pinia'
import { markRaw } from 'vue'
import { Store } from '../shell'
import { i18n, isLang, type Lang } from '../i18n'
import type { DeviceInfoSerdi, DevicePreset, Version } from '../types'
import type { PillStatus } from '../bus'
import { OnOff } from './onoff'

export const SETTINGS_FILE = '.settings.dat'
export const PRESETS_FILE = '.device.presets.dat'

export const useMainStore = defineStore('main', {
  state: () => {
    const state = {
      status: undefined as PillStatus | undefined,
      status_str: '',
      loading: false,
      developer_mode: false,
      debug_mode: false,
      iap_connected: false,
      /** A firmware upload runs (the page is busy; the upload view shows its own progress). */
      uploading: false,
      need_update_firmware: false,
      need_check: false,
      can_sync: false,
      version_info: undefined as Version[] | undefined,
      latest_firmware_download_url: null as string | null,
      device_list: [] as DeviceInfoSerdi[],
      firmware_versions: {} as Record<string, string>,
      refreshing_devices: false,
      refreshing_device_list: false,
      lang: 'en' as Lang,
      bottom_dz_available: OnOff.Off,
      presets: [] as DevicePreset[],
      current_preset: null as DevicePreset | null,
      app_store: markRaw(new Store(SETTINGS_FILE)),
      device_presets_store: markRaw(new Store(PRESETS_FILE)),
    }
    // A Simplified Chinese system starts in Chinese; a stored language wins later.
    if (typeof navigator !== 'undefined' && navigator.language === 'zh-CN') {
      state.lang = 'zh'
      i18n.global.locale.value = 'zh'
    }
    return state
  },
  actions: {
    setLang(code: unknown): boolean {
      if (!isLang(code)) return false
      i18n.global.locale.value = code
      this.lang = code
      return true
    },
    async save(): Promise<void> {
      await this.app_store.set('language', this.lang)
      await this.app_store.set('bottom_dz_available', this.bottom_dz_available === OnOff.On)
      await this.app_store.save()
      await this.device_presets_store.set('presets', this.presets)
      await this.device_presets_store.save()
    },
    async load(): Promise<void> {
      const language = await this.app_store.get('language')
      if (language !== null && language !== undefined && language !== '') this.setLang(language)
      const bottom = await this.app_store.get('bottom_dz_available')
      this.bottom_dz_available = bottom === true ? OnOff.On : OnOff.Off
      const presets = await this.device_presets_store.get('presets')
      // Anything but a list (a damaged file) reads as no presets.
      this.presets = Array.isArray(presets) ? (presets as DevicePreset[]) : []
    },
  },
})
