// The page's colours on top of Naive UI's two themes. Naive UI's light palette draws its
// status colours (green, orange, blue, red), its secondary texts and its placeholders too
// pale to read on the light page: white on its orange buttons is 2.2:1, its green text 3.4:1.
// The light theme takes darker shades of the same hues, so that every text reads at 4.5:1
// or more; the dark theme keeps Naive UI's own, which already do, but for an empty state's
// description, an inverted menu's chosen entry, the red and the secondary text.
import type { GlobalThemeOverrides } from 'naive-ui'

// The page's font list (style.css) for the controls that name their font themselves.
const fontFamily = 'sans-serif'

/** One status colour with its hover, pressed and supplementary shades. */
const shades = (name: string, base: string, hover: string, pressed: string) => ({
  [`${name}Color`]: base,
  [`${name}ColorHover`]: hover,
  [`${name}ColorPressed`]: pressed,
  [`${name}ColorSuppl`]: hover,
})

export const lightOverrides: GlobalThemeOverrides = {
  common: {
    fontFamily,
    ...shades('primary', '#0b6b3d', '#0c7040', '#0a5c34'),
    ...shades('success', '#0b6b3d', '#0c7040', '#0a5c34'),
    ...shades('info', '#1258ad', '#1565c0', '#0f4c96'),
    ...shades('warning', '#875000', '#8f5500', '#6e4100'),
    ...shades('error', '#a81d3a', '#b3203f', '#921932'),
    textColor3: '#62676c',
    placeholderColor: '#62676c',
  },
  Layout: { color: '#F7F7F7', headerColor: '#F7F7F7' },
  // An empty state's description is drawn in the disabled grey, yet it tells what to do.
  Empty: { textColor: '#62676c' },
  // An inverted menu is drawn for a dark background; on the light page its entries take
  // the page's text colours instead of pale grey and white.
  Menu: {
    itemTextColorInverted: '#333639',
    itemIconColorInverted: '#333639',
    arrowColorInverted: '#333639',
    groupTextColorInverted: '#62676c',
    itemTextColorHoverInverted: '#0b6b3d',
    itemIconColorHoverInverted: '#0b6b3d',
    arrowColorHoverInverted: '#0b6b3d',
  },
}

// The dark inverted menu marks its chosen entry with white on a light green; a deeper green
// lets the white read.
const chosenInverted = '#1d7a55'
export const darkOverrides: GlobalThemeOverrides = {
  // Its red is a shade too dark for a red text on a red tint (a delete button), and its
  // secondary text (a word count in a field) a shade too faint.
  common: { fontFamily, ...shades('error', '#f0a0a0', '#f5b0b0', '#e89090'), textColor3: 'rgba(255, 255, 255, 0.7)' },
  // On a dialog's own background (#2c2c32) too, not only on the page's.
  Empty: { textColor: '#9a9a9e' },
  // A select menu's chosen entry is drawn in the green over the grey of the entry under the
  // pointer; a paler green reads there.
  InternalSelectMenu: { optionTextColorActive: '#8aeacb', optionCheckColor: '#8aeacb' },
  Menu: {
    itemColorActiveInverted: chosenInverted,
    itemColorActiveHoverInverted: chosenInverted,
    itemColorActiveCollapsedInverted: chosenInverted,
  },
}
