/** Lighting modes of the 4-key keypad, as the device numbers them. */
export enum LightingMode4k {
  Off = 0,
  Calibration = 1,
  Error = 2,
  Solid = 3,
  RainbowMode = 4,
  RainbowFlowMode = 5,
  PressRadianceMode = 6,
  BreatheGlowMode = 7,
  BreatheGlowAsyncMode = 8,
  RainDropMode = 9,
  TapToGlowMode = 10,
  SpeedLightMode = 11,
}

/** Lighting modes of the 3-key keypad; the page writes only Off and Solid. */
export enum LightingMode3k {
  Off = 0,
  Calibration = 1,
  Error = 2,
  Solid = 3,
}

export interface ModeOption {
  value: LightingMode4k
  /** Message key of the label. */
  label: string
}

const M = LightingMode4k

/** Message keys of the mode labels. */
const MODE_LABELS: Partial<Record<LightingMode4k, string>> = {
  [M.Off]: 'off',
  [M.Solid]: 'solid',
  [M.RainbowMode]: 'rainbow_gradient_switch',
  [M.RainbowFlowMode]: 'rainbow_flow',
  [M.PressRadianceMode]: 'ya-gan-mo-shi',
  [M.BreatheGlowMode]: 'rainbow_breath_sync',
  [M.BreatheGlowAsyncMode]: 'rainbow_breath_switch',
  [M.RainDropMode]: 'rain_drop',
  [M.TapToGlowMode]: 'press_and_light',
  [M.SpeedLightMode]: 'speed_press',
}

const options = (modes: LightingMode4k[]): readonly ModeOption[] =>
  modes.map((value) => ({ value, label: MODE_LABELS[value]! }))

/** Options of the active and sleep mode selects; Calibration and Error are device states. */
export const device_mode_options = options([
  M.Off,
  M.Solid,
  M.RainbowMode,
  M.RainbowFlowMode,
  M.PressRadianceMode,
  M.BreatheGlowMode,
  M.BreatheGlowAsyncMode,
  M.RainDropMode,
  M.TapToGlowMode,
  M.SpeedLightMode,
])

/** The modes whose parameters the lighting editor shows, in its menu order. */
export const editor_mode_options = options([
  M.Solid,
  M.RainbowMode,
  M.RainbowFlowMode,
  M.BreatheGlowAsyncMode,
  M.RainDropMode,
  M.TapToGlowMode,
  M.SpeedLightMode,
])

const COLOURLESS = [M.RainbowMode, M.RainbowFlowMode, M.BreatheGlowAsyncMode, M.RainDropMode]

/** Whether the four key colours are on screen in an editor mode. */
export function coloursShown(mode: LightingMode4k): boolean {
  return !COLOURLESS.includes(mode)
}

/** Where a lighting control's value lives: the device store's page values or the record. */
export type LightTarget = 'store' | 'record'

export interface LightControl {
  /** Message key of the label. */
  label: string
  /** A placeholder value for `led_color_num`. */
  num?: string
  kind: 'colour' | 'slider' | 'onoff'
  target: LightTarget
  /** Field name; for the key colours the index into `led_colors` follows in `colour_index`. */
  field: string
  colour_index?: number
  span: number
  min?: number
  max?: number
  step?: number
  /** The modes that show it; 'colours' follows `coloursShown`, 'all' is every mode. */
  shown: LightingMode4k[] | 'colours' | 'all'
}

const slider = (
  label: string,
  field: string,
  span: number,
  min: number,
  max: number,
  step: number,
  shown: LightingMode4k[],
): LightControl => ({ label, kind: 'slider', target: 'record', field, span, min, max, step, shown })
const onoff = (label: string, field: string, shown: LightingMode4k[]): LightControl => ({
  label,
  kind: 'onoff',
  target: 'store',
  field,
  span: 10,
  shown,
})
const colour = (label: string, field: string, shown: LightingMode4k[]): LightControl => ({
  label,
  kind: 'colour',
  target: 'store',
  field,
  span: 10,
  shown,
})

/** Every control of the lighting editor, in screen order. */
export const light_controls: readonly LightControl[] = [
  ...[0, 1, 2, 3].map((i): LightControl => ({
    label: 'led_color_num',
    num: 'K' + (i + 1),
    kind: 'colour',
    target: 'store',
    field: 'led_colors',
    colour_index: i,
    span: 5,
    shown: 'colours',
  })),
  {
    label: 'maximum_brightness',
    kind: 'slider',
    target: 'store',
    field: 'max_brightness',
    span: 20,
    min: 1,
    max: 100,
    step: 1,
    shown: 'all',
  },
  slider('breath_maximum_light_duration', 'max_keep_time', 10, 0, 1000, 1, [M.BreatheGlowAsyncMode]),
  slider('breath_minimum_light_duration', 'min_keep_time', 10, 0, 1000, 1, [M.BreatheGlowAsyncMode]),
  slider('breath_speed', 'breathing_speed', 20, 0, 20, 1, [M.BreatheGlowAsyncMode]),
  slider('rainbow_light_switching_speed', 'rainbow_speed', 20, 1, 30, 1, [M.RainbowMode]),
  slider('rainbow_light_switching_step', 'rainbow_flow_speed', 10, 10, 500, 10, [M.RainbowFlowMode]),
  slider('color_change_rate', 'color_change_rate', 10, 1, 10, 1, [M.RainbowFlowMode]),
  onoff('delay_process', 'is_flow_delay', [M.RainbowFlowMode]),
  slider('press_light_duration', 'tap_to_glow_speed', 20, 1, 40, 1, [M.TapToGlowMode]),
  onoff('random_color_mode', 'random_color_mode', [M.TapToGlowMode]),
  onoff('change_color_when_pressed', 'change_color_when_pressed', [M.TapToGlowMode]),
  colour('speed_press_high_color', 'high_speed_color', [M.SpeedLightMode]),
  colour('speed_press_low_color', 'low_speed_color', [M.SpeedLightMode]),
  slider('speed_press_difficulty', 'increase_difficulty', 20, 1, 40, 1, [M.SpeedLightMode]),
  slider('speed', 'rain_drop_speed', 10, 1, 40, 1, [M.RainDropMode]),
  slider('random_rain_chance', 'random_rain_chance', 10, 10, 1000, 10, [M.RainDropMode]),
]

export function controlShown(c: LightControl, mode: LightingMode4k): boolean {
  if (c.shown === 'all') return true
  if (c.shown === 'colours') return coloursShown(mode)
  return c.shown.includes(mode)
}
