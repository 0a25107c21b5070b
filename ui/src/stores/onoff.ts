/** The value of every on/off choice on the page; sent to the device as a boolean. */
export enum OnOff {
  Off = 0,
  On = 1,
}

export const toBool = (v: OnOff) => v === OnOff.On
export const toOnOff = (b: boolean) => (b ? OnOff.On : OnOff.Off)
