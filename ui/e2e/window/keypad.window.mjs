// The keypad journey in the real window: a 4-key keypad plugged in is listed, connects
// and shows its page; a key's actuation changed is synced (the set and save reports on
// the wire); the keyboard then takes
// the window to 1200 x 750. Screenshots of the device list, the keypad page and the
// keyboard page, taken from the X server, are kept in the output folder; a failure keeps
// the web view's picture and the control transcript there too.
//
//   node keypad.window.mjs   (under xvfb-run -a and dbus-run-session)
// Environment: KESTRIN_SIM_APP (the program), KESTRIN_WINDOW_OUT (the output folder).
import assert from 'node:assert/strict'
import { mkdirSync, rmSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { STEP, WindowApp } from './app.mjs'
import { ID, packets, records, requestIds } from '../journeys/wire.mjs'

const app = process.env.KESTRIN_SIM_APP ?? '../../../build/bin/kestrin-configurator-sim'
const out = process.env.KESTRIN_WINDOW_OUT ?? 'window-results'
rmSync(out, { recursive: true, force: true })
mkdirSync(out, { recursive: true })

const w = await WindowApp.start({ app, args: ['--read-limit-ms', '300'] })
let step = 'start'
try {
  step = 'start-up'
  await w.text('[data-test=pill]', 'Device not connected', 60_000)
  // The page shows the window during its start-up.
  await w.driver.wait(async () => (await w.ok({ window: true })).mapped, STEP, 'the window was never shown')
  assert.deepEqual(await w.ok({ window: true }), { mapped: true, width: 800, height: 600 })

  step = 'device list'
  await w.ok({ plug: '4k', id: 'a' })
  await w.shown('[data-test=device]', STEP)
  await w.text('[data-test=version-tag]', 'v0.1.1')
  await w.screenshotX(join(out, 'device-list.png'), 800, 600)
  await w.ok({ wire: 'a' })

  step = 'connect'
  await w.click('[data-test=connect]')
  await w.text('[data-test=pill]', 'Device connected, firmware version: 0.1.1')
  const sent = requestIds(packets(await w.ok({ wire: 'a' })))
  assert.deepEqual(sent.slice(0, 3), [ID.GetDeviceName, ID.GetFirmwareVersion, ID.GetStatus])
  assert.deepEqual(sent.slice(-2), [ID.GetKeyConfig, ID.GetLightConfig])
  await w.driver.sleep(500) // the view's entry transition
  await w.screenshotX(join(out, 'keypad.png'), 800, 600)

  step = 'actuation synced'
  await w.click('.key-cap[data-key="1"]')
  await w.driver.wait(
    async () => (await w.shown('.key-cap[data-key="1"]').then((e) => e.getAttribute('data-selected'))) === 'true',
    STEP,
    'key 1 never selected',
  )
  await w.type('[data-field="press_percentage"] input', '42')
  await w.headerButton('Sync')
  await w.text('[data-test=pill]', 'Configuration synchronized successfully')
  const synced = packets(await w.ok({ wire: 'a' }))
  assert.deepEqual(requestIds(synced), [ID.SetKeyConfig, ID.SetLightConfig, ID.SaveKeyConfig, ID.SaveLightConfig])
  assert.equal(records(synced, ID.SetKeyConfig)[0].ks[1].pp, 42)

  step = 'keyboard'
  await w.ok({ unplug: 'a' })
  await w.text('[data-test=pill]', 'Connection error, reason: Device not connected', STEP)
  await w.ok({ plug: 'kb', id: 'kb', version: '0.1.2' })
  await w.click('[data-test=connect]')
  // The keyboard's connection reads its whole configuration: beside a busy machine's other
  // tests it took over 20 s.
  await w.text('[data-test=pill]', 'Device connected, firmware version: 0.1.2', 60_000)
  await w.driver.wait(async () => (await w.ok({ window: true })).width === 1200, STEP, 'window never 1200 wide')
  assert.deepEqual(await w.ok({ window: true }), { mapped: true, width: 1200, height: 750 })
  // The page lays itself out again at the new size before the picture is taken.
  await w.driver.wait(async () => (await w.driver.executeScript('return window.innerWidth')) === 1200, STEP)
  await w.driver.sleep(500)
  await w.screenshotX(join(out, 'keyboard.png'), 1200, 750)
  console.log('keypad journey in the real window: passed')
} catch (e) {
  console.error(`failed at ${step}:`, e)
  await w.screenshot(join(out, 'failure.png')).catch(() => undefined)
  writeFileSync(join(out, 'transcript.txt'), w.record())
  process.exitCode = 1
} finally {
  await w.stop()
}
