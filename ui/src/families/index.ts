// The device families, in the order in which a device is looked for.
import { keyboard } from './keyboard'
import { keypad3k } from './keypad3k'
import { keypad4k } from './keypad4k'
import type { Family, FamilyKind } from './family'

export type { Abilities, Family, FamilyKind, LiveReading } from './family'
export { keyboard, keypad3k, keypad4k }

export const FAMILIES: readonly Family[] = [keypad4k, keypad3k, keyboard]

/** The family whose devices are listed under this name. */
export const familyOfName = (name: string | undefined): Family | undefined => FAMILIES.find((f) => f.name === name)

/** The family of this kind. */
export const familyOfKind = (kind: FamilyKind): Family => FAMILIES.find((f) => f.kind === kind)!
