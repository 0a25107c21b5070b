// The four configuration flows of a keypad view, started by the header through the bus.
// Each runs only for a connected device of the view's own kind; the busy events go out
// in every case, so the header never stays busy.
import { onBeforeUnmount } from 'vue'
import { useI18n } from 'vue-i18n'
import { useMessage } from 'naive-ui'
import { bus, onBus } from '@/bus'
import * as cmd from '@/commands'
import { error_text } from '@/helpers'
import { useDeviceStore } from '@/stores/device'
import { useMainStore } from '@/stores/main'
import type { CommandError, Key3k, Key4k, Light3k, Light4k } from '@/types'
import { keypad_risky } from '@/keys/travel'

type Kind = '4k' | '3k'

function commands(kind: Kind) {
  return kind === '4k'
    ? {
        calibrate: cmd.calibration_key_4k,
        default_key: cmd.get_default_key_config_4k,
        default_light: cmd.get_default_light_config_4k,
        set_key: (c: unknown) => cmd.set_key_config_4k(c as Key4k),
        set_light: (c: unknown) => cmd.set_light_config_4k(c as Light4k),
        save_key: cmd.save_key_config_4k,
        save_light: cmd.save_light_config_4k,
      }
    : {
        calibrate: cmd.calibration_key_3k,
        default_key: cmd.get_default_key_config_3k,
        default_light: cmd.get_default_light_config_3k,
        set_key: (c: unknown) => cmd.set_key_config_3k(c as Key3k),
        set_light: (c: unknown) => cmd.set_light_config_3k(c as Light3k),
        save_key: cmd.save_key_config_3k,
        save_light: cmd.save_light_config_3k,
      }
}

export function use_keypad_flows(kind: Kind): void {
  const { t } = useI18n()
  const message = useMessage()
  const device = useDeviceStore()
  const main = useMainStore()
  const c = commands(kind)
  const mine = () => (kind === '4k' ? device.is_4k : device.is_3k)
  const store = () => {
    if (kind === '4k') { device.store_key_config_4k(); device.store_light_config_4k() }
    else { device.store_key_config_3k(); device.store_light_config_3k() }
  }
  const extract = () => {
    if (!device.key_config || !device.light_config) return
    if (kind === '4k') { device.extract_key_config_4k(); device.extract_light_config_4k() }
    else { device.extract_key_config_3k(); device.extract_light_config_3k() }
  }
  const broke = (e: unknown) => bus.emit('connection-broke', { e: e as CommandError })

  async function calibrate() {
    bus.emit('loading')
    try {
      if (mine()) await c.calibrate()
    } catch (e) {
      broke(e)
    }
    bus.emit('loaded')
  }

  async function defaults() {
    bus.emit('loading')
    try {
      if (mine()) {
        const key = await c.default_key()
        const light = await c.default_light()
        device.key_config = key
        if (kind === '4k') device.extract_key_config_4k(); else device.extract_key_config_3k()
        device.light_config = light
        if (kind === '4k') device.extract_light_config_4k(); else device.extract_light_config_3k()
        bus.emit('header-msg-update', { status: 'success', str: t('reset_success') })
        bus.emit('sync-btn-highlight', { status: true })
      }
    } catch (e) {
      broke(e)
    }
    bus.emit('loaded')
  }

  async function save() {
    bus.emit('loading')
    try {
      if (mine()) {
        await c.save_key()
        await c.save_light()
        bus.emit('header-msg-update', { status: 'success', str: t('sync_success') })
      }
    } catch (e) {
      broke(e)
    }
    bus.emit('loaded')
  }

  async function sync() {
    bus.emit('header-loading', { str: t('syncing_config') })
    try {
      if (mine()) await send()
    } finally {
      bus.emit('sync-btn-highlight', { status: false })
      bus.emit('loaded')
    }
  }

  async function send() {
    store()
    try {
      await c.set_key(device.key_config)
      await c.set_light(device.light_config)
      if (keypad_risky((device.key_config as Key4k | Key3k).keys)) main.need_check = true
    } catch (e) {
      // The page values come back whatever the outcome, so nothing is converted twice.
      extract()
      broke(e)
      bus.emit('header-msg-update', { status: 'error', str: t('sync_error', { e: error_text(t, e) }) })
      return
    }
    extract()
    if (main.need_check) {
      bus.emit('header-msg-update', { status: 'warning', str: t('applied_config') })
      message.warning(t('check_config_msg'))
    } else {
      bus.emit('save-config')
    }
  }

  const off = onBus({
    'calibration-key': () => void calibrate(),
    'get-default-config': () => void defaults(),
    'save-config': () => void save(),
    'sync-config': () => void sync(),
  })
  onBeforeUnmount(off)
}
