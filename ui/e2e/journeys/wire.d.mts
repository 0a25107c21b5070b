// Types of wire.mjs (plain JavaScript, shared with the real-window journey).
export interface Packet {
  id: number
  data: Uint8Array
}
export interface BootReport {
  command: number
  offset: number
  data: Uint8Array
}
export function bytes(hex: string): Uint8Array
export function packets(reports: string[]): Packet[]
export function requestIds(list: Packet[]): number[]
export const ID: {
  readonly Ping: 3
  readonly GetFirmwareVersion: 7
  readonly GetDeviceName: 8
  readonly Debug: 11
  readonly GetStatus: 16
  readonly GetKeyConfig: 100
  readonly GetLightConfig: 101
  readonly SetKeyConfig: 102
  readonly SetLightConfig: 103
  readonly SaveKeyConfig: 104
  readonly SaveLightConfig: 105
}
// Decoded CBOR takes whatever shape the device sent; the journeys read it field by field.
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export function cbor(data: Uint8Array): any
export function records(list: Packet[], id: number): unknown[]
export const BOOT: { readonly Program: 0x80; readonly Erase: 0x81; readonly Verify: 0x82; readonly End: 0x83 }
export function bootReports(reports: string[]): BootReport[]
export function image(reports: BootReport[], command: number): Uint8Array
