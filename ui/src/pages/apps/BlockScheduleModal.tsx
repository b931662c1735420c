// The limit dialog now lives in components/ (the Today page opens it too); the Apps page
// still imports it from here until its import names the new place.
export { BlockScheduleModal } from '../../components/BlockScheduleModal';
