// Mode and per-key display state of the 64-key keyboard page.
import { defineStore } from 'pinia'
import { bus } from '@/bus'
import * as cmd from '@/commands'
import type { KeyValue } from '@/types'
import { catalogue_label } from '@/keys/catalogue'

/** A key's state as the keyboard reports it. */
export enum KeyState {
  Pressed = 0,
  Released = 1,
  Calibrating = 2,
}

export enum KbMode {
  KeySetting = 0,
  KeyBind = 1,
  KeyCalibration = 2,
  DeviceDebug = 3,
  MoreSettings = 4,
}

export const KEY_COUNT = 64

const times = <T>(make: () => T): T[] => Array.from({ length: KEY_COUNT }, make)

export const useKeyboardStore = defineStore('keyboard', {
  state: () => ({
    mode: KbMode.KeySetting as KbMode,
    keyCalibrateRefs: times(() => ({ isCalibrated: false, isCalibrating: false })),
    keyDebugRefs: times(() => ({ hallValue: 0, hallValuePercentage: 0, isPressed: false })),
    keyVarsRefs: times(() => ({ isSelected: false })),
    showkeys: times((): KeyValue => ({ t: 'None' })),
  }),
  getters: {
    /** The selected key indexes, in key order. */
    selectedKeys(state): number[] {
      return state.keyVarsRefs.flatMap((k, i) => (k.isSelected ? [i] : []))
    },
  },
  actions: {
    selectAllKey(b: boolean) {
      for (const k of this.keyVarsRefs) k.isSelected = b
      bus.emit('key-select')
    },
    selectReverse() {
      for (const k of this.keyVarsRefs) k.isSelected = !k.isSelected
      bus.emit('key-select')
    },
    /**
     * Reads what the current mode shows from the keyboard. `alive` tells whether the
     * answer still belongs to the connection that asked; a late answer is dropped.
     */
    async updateKey(alive: () => boolean = () => true) {
      if (this.mode === KbMode.KeyCalibration) {
        const states = await cmd.get_keystates_kb()
        const status = await cmd.get_key_calibrate_status_kb()
        if (!alive()) return
        this.keyCalibrateRefs.forEach((k, i) => {
          k.isCalibrated = status[i] === true
          k.isCalibrating = states[i] === KeyState.Calibrating
        })
      } else if (this.mode === KbMode.DeviceDebug) {
        const readings = await cmd.get_debug_value_kb()
        if (!alive()) return
        this.keyDebugRefs.forEach((k, i) => {
          const r = readings[i]
          if (!r) return
          k.hallValue = r.adc_value
          k.hallValuePercentage = r.press_percentage
          k.isPressed = r.key_state === KeyState.Pressed
        })
      }
    },
    isSelectAble(): boolean {
      return this.mode === KbMode.KeySetting || this.mode === KbMode.KeyCalibration
    },
    getKeyShow(i: number): string {
      return catalogue_label(this.showkeys[i])
    },
  },
})
