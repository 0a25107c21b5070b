// Addresses of the maker's pages. The build passes its maker's site as VITE_MAKER_SITE; a
// page built by hand gets the placeholder.
const site = (import.meta.env.VITE_MAKER_SITE as string | undefined) || 'https://www.kestrin.example'

/** The device download page: the firmware notice's first link. */
export const DEVICE_DOWNLOAD_URL = `${site}/download`
/** The keypad product page with its firmware update tutorial: the notice's second link. */
export const KEYPAD_PRODUCT_URL = `${site}/products/kestrin#firmware-update`
