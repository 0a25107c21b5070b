// A firmware image uploaded to a 4-key keypad waiting in its bootloader.
import { test, expect, pill, devices } from './fixture'
import { BOOT, bootReports, image } from './wire.mjs'

/** An image of `length` bytes carrying the image-kind mark at offsets 0x34 to 0x37. */
function firmware(length: number): Buffer {
  const data = Buffer.alloc(length)
  for (let i = 0; i < length; i++) data[i] = (i * 7 + 3) & 0xff
  data.set([0x73, 0x00, 0x10, 0x00], 0x34)
  return data
}

test('an image uploaded to the bootloader: bar to 100 %, the image on the wire', async ({ page, harness, open }) => {
  // Record every value the upload's progress bar shows, however briefly.
  await page.addInitScript(() => {
    const seen: number[] = []
    ;(window as unknown as { __progress: number[] }).__progress = seen
    new MutationObserver(() => {
      for (const bar of document.querySelectorAll('.n-upload [role=progressbar], .n-upload .n-progress')) {
        const value = Number(bar.getAttribute('aria-valuenow') ?? NaN)
        if (!Number.isNaN(value) && seen[seen.length - 1] !== value) seen.push(value)
      }
    }).observe(document, { subtree: true, childList: true, attributes: true })
  })
  await open()
  await harness.plug('boot4k', 'boot')
  await expect(devices(page)).toHaveCount(1)
  await expect(devices(page).locator('[data-test=version-tag]')).toHaveText('IAP')
  await devices(page).getByRole('button', { name: 'Continue update' }).click()
  await expect(pill(page)).toHaveText('Firmware Update Mode')

  const data = firmware(10_000)
  await page
    .locator('[data-test=iap] input[type=file]')
    .setInputFiles({ name: 'kestrin.bin', mimeType: 'application/octet-stream', buffer: data })
  await expect(page.getByText('Firmware uploaded successfully, device restarted')).toBeVisible({ timeout: 20_000 })
  await expect(pill(page)).toHaveText('Device not connected')

  const progress = await page.evaluate(() => (window as unknown as { __progress: number[] }).__progress)
  expect(progress.at(-1)).toBe(100)
  expect(progress).toContain(89)
  expect([...progress].sort((a, b) => a - b)).toEqual(progress)

  const reports = bootReports(await harness.wire('boot'))
  expect(reports[0].command).toBe(BOOT.Erase)
  expect(reports.at(-1)?.command).toBe(BOOT.End)
  expect(Buffer.from(image(reports, BOOT.Program)).equals(data)).toBe(true)
  expect(Buffer.from(image(reports, BOOT.Verify)).equals(data)).toBe(true)
})
